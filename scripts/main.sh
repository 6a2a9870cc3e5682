#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, installs it into ~/.vst3 and runs it on a generated
# signal through the installed bundle, printing the levels.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/install.sh"

host=$root/build/tools/offline_host/tc-offline-host
bundle=${VST3_INSTALL_DIR:-$HOME/.vst3}/TavrikCorvel.vst3
run=$root/build/run
mkdir -p "$run"
"$host" --generate "$run/drums.wav" --seconds 10
"$host" --info "$bundle"
# Band 1 and 2 compressed, 2X oversampling.
"$host" --param "Threshold 1=-24" --param "Ratio 1=4" \
        --param "Threshold 2=-18" --param "Ratio 2=3" \
        --param "Oversampling=1" \
        "$bundle" "$run/drums.wav" "$run/drums_tavrikcorvel.wav"
echo "output: $run/drums_tavrikcorvel.wav"
