#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet, in the prefix PREFIX (made on first use):
#
#   cmake/wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#   cmake/wine-run.sh PREFIX --start-session | --end-session
#
# The cross build names it as the emulator for every program it builds (CTest, GoogleTest's test
# discovery). The exit code is the program's. The Windows C runtime ends lines of text written to
# a pipe with CR LF; the CR is taken out of standard output so that readers here see plain lines.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No display: a program that wants a window fails instead of opening one somewhere. Tests that
# need real windows run under tests/windows/with_display.sh, which starts an X server of their own
# and names it in TC_WINE_DISPLAY.
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${TC_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$TC_WINE_DISPLAY
fi

# Debian's wine64 package alone installs the 64-bit loader under /usr/lib/wine; the "wine" wrapper
# (package wine) would ask for the 32-bit half, which a 64-bit build never needs.
wine_loader=""
for candidate in "${TC_WINE:-}" /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine_loader=$candidate
    break
  fi
done
if [ -z "$wine_loader" ]; then
  echo "$0: no Wine found (install wine64)" >&2
  exit 127
fi
export WINELOADER=$wine_loader
wine_server=/usr/lib/wine/wineserver
[ -x "$wine_server" ] || wine_server=$(command -v wineserver || echo wineserver)

# The first program to run makes the prefix; programs started meanwhile (ctest -j) wait for it.
ready_marker=$prefix/.tc-prefix-ready
if [ ! -f "$ready_marker" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$ready_marker" ]; then
      # Without Wine's Mono and Gecko (nothing here needs .NET or an HTML engine), and without
      # the offer to download them.
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine_loader" wineboot --init >/dev/null 2>&1 || true
      "$wine_server" -w
      touch "$ready_marker"
    fi
  ) 9>"$prefix.lock"
fi

# A session for a whole test run (scripts/test.sh): Wine's services start with the first program of
# a session and live as long as its server, holding that program's output open. Started by a test,
# they keep CTest waiting on that test (and one of its parallel slots taken) until the server ends.
# --start-session starts a server that stays until --end-session, and the services with no output
# of anyone's to hold.
case "$1" in
  --start-session)
    "$wine_server" -p >/dev/null 2>&1 || true
    "$wine_loader" wineboot </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
  --end-session)
    "$wine_server" -k >/dev/null 2>&1 || true
    exit 0
    ;;
esac

# Starting Wine's server and services takes seconds; a test run starts hundreds of programs. The
# server is kept for 10 seconds after the last program ends (rather than Wine's 3), so that one
# start serves a whole run; it exits by itself afterwards. When a server runs already this is a
# no-op.
"$wine_server" -p10 >/dev/null 2>&1 || true

"$wine_loader" "$@" | sed 's/\r$//'
