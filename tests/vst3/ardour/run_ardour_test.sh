#!/usr/bin/env bash
# Runs the VST3 module in Ardour 7, headless, with everything Ardour writes kept in a temporary
# HOME and XDG folders that are removed afterwards (nothing of the user's is read or touched).
#
#   run_ardour_test.sh scan    BUNDLE NAME VENDOR SUBCATEGORIES
#   run_ardour_test.sh session BUNDLE NAME LEVEL SETTINGS [LATENCY [LATENCY_SWITCHES]]
#
# scan:    Ardour's VST3 scanner indexes the bundle and reports the class with its name, vendor
#          and category.
# session: session_roundtrip.lua in ardour7-lua with the "None (Dummy)" backend (LEVEL, SETTINGS
#          and LATENCY as described there), after the scan that Ardour's plug-in list is read from.
#
# Exit status 77 (a skip for CTest) only when Ardour 7 is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=$1
bundle=$(cd "$2" && pwd)
name=$3

ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst3-scanner
lua=$(command -v ardour7-lua || true)
if [ ! -x "$scanner" ] || [ -z "$lua" ]; then
  echo "SKIPPED: Ardour 7 is not installed (no $scanner or ardour7-lua; Debian package 'ardour')"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tc-ardour-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache
export XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/vst3"

# Ardour looks at whole folders: give it one holding this bundle only.
cp -R "$bundle" "$work/vst3/"
export VST3_PATH=$work/vst3
installed=$work/vst3/$(basename "$bundle")
# Ardour trusts its scan cache only when the cache file is strictly newer than the bundle (whole
# seconds): a bundle copied or built in the same second as the scan counts as changed and unscanned.
# Date the copy a few seconds back.
find "$installed" -exec touch -d "@$(( $(date +%s) - 5 ))" {} +

scan() {
  LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$scanner" -f -v "$installed" 2>&1
}

case "$mode" in
  scan)
    vendor=$4
    subcategories=$5
    output=$(scan) || { echo "$output"; echo "the scanner failed"; exit 1; }
    echo "$output"
    cache=$(find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' | head -n 1)
    [ -n "$cache" ] || { echo "the scanner wrote no cache file"; exit 1; }
    status=0
    expect() {
      if ! grep -qF -- "$2" "$1"; then
        echo "missing in $(basename "$1"): $2"
        status=1
      fi
    }
    printf '%s\n' "$output" > "$work/scan.log"
    expect "$work/scan.log" "Class: 0 '$name' 'Audio Module Class'"
    expect "$cache" "name=\"$name\""
    expect "$cache" "vendor=\"$vendor\""
    expect "$cache" "category=\"$subcategories\""
    expect "$cache" 'n_inputs="2" n_outputs="2"'
    exit $status
    ;;
  session)
    output=$(scan) || { echo "$output"; echo "the scanner failed"; exit 1; }
    mkdir -p "$work/session"
    status=0
    TC_SESSION_DIR=$work/session/roundtrip TC_PLUGIN=$name TC_LEVEL=$4 TC_SETTINGS=$5 TC_LATENCY=${6:-} TC_LATENCY_SWITCHES=${7:-} \
      timeout 300 "$lua" "$here/session_roundtrip.lua" > "$work/session.log" 2>&1 || status=$?
    cat "$work/session.log"
    if [ $status -ne 0 ] || ! grep -q '^session round trip passed$' "$work/session.log"; then
      echo "the Ardour session test failed (exit status $status)"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 scan|session BUNDLE NAME ..." >&2
    exit 2
    ;;
esac
