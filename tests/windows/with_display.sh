#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, on the first free display number), named to
# cmake/wine-run.sh in TC_WINE_DISPLAY, so that a Windows program under Wine gets real windows:
#
#   tests/windows/with_display.sh COMMAND [ARGUMENTS...]
#
# The server ends with the command; the exit code is the command's.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "$0: Xvfb is missing (apt-get install xvfb)" >&2
  exit 1
fi
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "$0: Xvfb did not start" >&2
  exit 1
fi
export TC_WINE_DISPLAY=":$(head -n1 "$displayfile")"
"$@"
