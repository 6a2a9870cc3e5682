#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and its renderer (nothing else), installs the bundle
# into ~/.vst3 and renders a generated drum signal through the installed bundle with the factory
# preset "Drum Bus", printing the levels, the rendered file and the command that reproduces it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The bundle (its target also puts the editor's web-view helper beside the module) and the
# renderer; the tests are built by scripts/test.sh.
"$root/scripts/build.sh" tavrik_corvel_vst3 tc-offline-host
"$root/scripts/install.sh"

host=$root/build/tools/offline_host/tc-offline-host
bundle=${VST3_INSTALL_DIR:-$HOME/.vst3}/TavrikCorvel.vst3
run=$root/build/run
mkdir -p "$run"
"$host" --generate "$run/drums.wav" --seconds 10
render=("$host" --preset "Drum Bus" "$bundle" "$run/drums.wav" "$run/drums_drum_bus.wav")
"${render[@]}"
echo
echo "rendered: $run/drums_drum_bus.wav"
echo "again, or with your own file and preset (--list-presets, --list-params):"
printf ' %q' "${render[@]}"
echo
