#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and its renderer (nothing else), installs the bundle
# into ~/.vst3 and renders a demo through the installed bundle: a generated drum signal through the
# factory preset "Drum Bus", driven 12 dB harder into the compressors with the output 12 dB lower
# (as Link I/O sets it, and as the golden renders drive every preset), so that the preset acts
# audibly. It prints the levels of the input, the output and their difference, the rendered files
# and the command that reproduces the render.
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
render=("$host" --preset "Drum Bus" --param "Input level=12" --param "Output level=-12"
  "$bundle" "$run/drums.wav" "$run/drums_drum_bus.wav")
"${render[@]}"
echo
echo "input and output are the levels of the two files; diff is the output less the input, sample by"
echo "sample: what the plug-in changed (the nearer its rms comes to the input's, the more it changed)."
echo "input:    $run/drums.wav"
echo "rendered: $run/drums_drum_bus.wav"
echo "again, or with your own file and preset (--list-presets, --list-params):"
printf ' %q' "${render[@]}"
echo
