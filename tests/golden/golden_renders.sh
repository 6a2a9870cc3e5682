#!/usr/bin/env bash
# Renders a fixed table of cases through the offline host and compares each output's SHA-256
# with golden_hashes.txt beside this script, so that a change meant to keep the sound (a
# clean-up, a move of code) shows at once if it changed one bit of it.
#
#   golden_renders.sh HOST BUNDLE            compare (exit 1 on any difference)
#   golden_renders.sh HOST BUNDLE --update   rewrite golden_hashes.txt from this build
#
# The cases: the defaults; each factory preset; each automatic mode; 2X, 4X and Auto
# oversampling; a mono file; a restored state; process blocks of 1, 64 and 4096 frames; the
# crossovers (and with them the middle bands' Q) and the oversampling moved while the file plays,
# by host automation at offsets within blocks and by main-thread edits between blocks.
# Preset cases drive the input 12 dB harder (Link I/O takes the output down by as much), so
# that every preset acts on the signal. The input is the host's own generated signal (pink noise and drums), whose hash is checked
# too, so that a change of the generator is told apart from a change of the plug-in. Every case
# renders with --keep-latency: the plug-in's output as it gives it, without the host's latency
# compensation, so that the hashes follow the plug-in alone.
set -euo pipefail
host=$1
bundle=$2
update=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/golden_hashes.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$host" --generate "$work/stereo.wav" --seconds 2 --sample-rate 48000 --channels 2 >/dev/null
"$host" --generate "$work/mono.wav" --seconds 2 --sample-rate 44100 --channels 1 >/dev/null

# A state to restore: a preset with changes on top, saved by the plug-in itself.
"$host" --keep-latency --preset "Vocals Sweetener" --param "Link I/O=off" --param "Output level=-4" \
  --param "Source 3=Side" --param "Oversampling=2X" --save-state "$work/saved.state" \
  "$bundle" "$work/stereo.wav" "$work/unused.wav" >/dev/null

cases=(
  "defaults|stereo|"
  "preset-empty|stereo|--preset|Empty|--param|Input level=12"
  "preset-all-auto|stereo|--preset|All Auto (Adjust Input)|--param|Input level=12"
  "preset-nice-master|stereo|--preset|Nice Master|--param|Input level=12"
  "preset-drum-bus|stereo|--preset|Drum Bus|--param|Input level=12"
  "preset-bass-control|stereo|--preset|Bass Control|--param|Input level=12"
  "preset-vocals-sweetener|stereo|--preset|Vocals Sweetener|--param|Input level=12"
  "preset-guitar-bus|stereo|--preset|Guitar Bus|--param|Input level=12"
  "preset-keyboards-enhance|stereo|--preset|Keyboards Enhance|--param|Input level=12"
  "auto-attack-release|stereo|--preset|Drum Bus|--param|Auto attack & release=on"
  "auto-ratio|stereo|--preset|Drum Bus|--param|Auto ratio=on"
  "auto-threshold|stereo|--preset|Drum Bus|--param|Auto threshold=on"
  "oversampling-2x|stereo|--preset|Nice Master|--param|Oversampling=2X"
  "oversampling-4x|stereo|--preset|Nice Master|--param|Oversampling=4X"
  "oversampling-auto|stereo|--preset|Nice Master|--param|Oversampling=Auto"
  "mono|mono|--preset|Drum Bus|--param|Input level=12"
  "mono-4x|mono|--preset|Guitar Bus|--param|Oversampling=4X"
  "restored-state|stereo|--state|$work/saved.state"
  "block-1|stereo|--preset|Drum Bus|--block|1"
  "block-64|stereo|--preset|Drum Bus|--param|Oversampling=2X|--block|64"
  "block-4096|stereo|--preset|Drum Bus|--param|Oversampling=4X|--block|4096"
  "bypass|stereo|--preset|Drum Bus|--param|43=on|--param|Oversampling=2X"
  "bands-expand-solo|stereo|--param|Threshold 2=-30|--param|Ratio 2=6|--param|Expand 2=on|--param|Solo 2=on|--param|Source 4=Mid"
  "automation-crossovers|stereo|--preset|Drum Bus|--param|Input level=12|--automate|Low cross freq.=300@10000|--automate|Mid cross freq.=2000@20100|--automate|High cross freq.=12000@30333|--automate|Low cross freq.=60@50007|--automate|Mid cross freq.=900@50500|--automate|High cross freq.=7000@70000"
  "automation-crossovers-4x|stereo|--preset|Guitar Bus|--param|Input level=12|--param|Oversampling=4X|--block|256|--automate|Mid cross freq.=3500@9000|--automate|Low cross freq.=450@9100|--automate|Mid cross freq.=600@40001|--automate|High cross freq.=16000@40002"
  "automation-oversampling|stereo|--preset|Nice Master|--param|Input level=12|--automate|Oversampling=2X@20000|--automate|Mid cross freq.=1500@20000|--automate|Oversampling=4X@45000|--automate|Oversampling=None@70000|--automate|Low cross freq.=200@70300"
  "edits-crossovers-2x|stereo|--preset|Drum Bus|--param|Input level=12|--param|Oversampling=2X|--edit|Low cross freq.=250@10240|--edit|Mid cross freq.=3000@20480|--edit|High cross freq.=9000@40960|--edit|Mid cross freq.=700@61440|--edit|Low cross freq.=40@61440"
  "edits-oversampling|stereo|--preset|Bass Control|--param|Input level=12|--edit|Oversampling=4X@16384|--edit|Mid cross freq.=5000@16384|--edit|Oversampling=None@49152|--edit|Low cross freq.=150@49152|--edit|Oversampling=2X@81920"
  "mono-edits-automation|mono|--preset|Vocals Sweetener|--param|Input level=12|--block|128|--edit|Mid cross freq.=2500@8192|--automate|High cross freq.=10000@30050|--edit|Low cross freq.=400@60000|--automate|Mid cross freq.=800@60001"
)

{
  echo "input-stereo $(sha256sum <"$work/stereo.wav" | cut -c1-64)"
  echo "input-mono $(sha256sum <"$work/mono.wav" | cut -c1-64)"
  for entry in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$entry"
    name=${fields[0]}
    input=$work/${fields[1]}.wav
    "$host" --keep-latency "${fields[@]:2}" "$bundle" "$input" "$work/$name.wav" >/dev/null 2>"$work/$name.log" || { cat "$work/$name.log"; exit 1; }
    echo "$name $(sha256sum <"$work/$name.wav" | cut -c1-64)"
  done
} >"$work/hashes.txt"

if [ "$update" = --update ]; then
  cp "$work/hashes.txt" "$golden"
  echo "wrote $golden"
  exit 0
fi
if diff -u "$golden" "$work/hashes.txt"; then
  echo "all $(wc -l <"$golden") renders match"
else
  echo "renders differ from $golden (lines with - are the golden ones)"
  exit 1
fi
