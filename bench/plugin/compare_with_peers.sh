#!/usr/bin/env bash
# Side by side: TavrikCorvel's ProcessBlock (bench/plugin/plugin_bench.cpp) and two peer multiband
# compressors run as LV2 plug-ins by bench/peer/lv2bench.c: Calf's Multiband Compressor and LSP's
# Multiband Compressor Stereo. All three get the same 20 s of stereo pink noise at 48 kHz and
# compress it in every band: thresholds -30 dB (the peers take linear amplitudes: 0.0316), ratio 4,
# other settings at their defaults, except that Calf's bands are switched on (its bypass0..3
# default to on, which leaves the signal untouched) and LSP's spectrum analysers for its display
# are off. LSP splits at 100, 1000 and 8000 Hz like our defaults (4 of its 8 bands are on).
#
# Each side's output level is checked: a peer whose RMS does not drop by 3 dB or more does not
# compress, and the script stops (ours: 1 dB, not counting the +2.3 dB output factor of 2X and
# 4X; its shelves never cut more than 10 dB). Then the sides run interleaved in rounds (Calf, LSP, ours at
# None, 2X and 4X, again ...; TC_BENCH_ROUNDS, default 7) at 16-, 32-, 64- and 512-frame blocks, and
# the script prints the CPU time per stereo frame of each (median and range over the rounds) and our
# time as a multiple of each peer's, the ratio taken within each round (median and range).
#
# A second build folder (an earlier version's, with its own bench/plugin/plugin_bench) adds that
# version as a side of its own ("before"), run in the same rounds, with our time as a multiple of
# its time: a change is measured side by side with what it replaces, on the same machine at the
# same moment.
#
# Usage: bench/plugin/compare_with_peers.sh [build folder [earlier build folder]]
#        (default: build; built if needed)
# Needs: liblilv-dev, libsndfile1-dev, calf-plugins, lsp-plugins-lv2, /usr/bin/python3 with numpy
# and scipy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
baseline=${2:-}
python=/usr/bin/python3
rounds=${TC_BENCH_ROUNDS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -x "$build/bench/plugin/plugin_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target plugin_bench >/dev/null
fi
gcc -O2 -o "$work/lv2bench" "$root/bench/peer/lv2bench.c" $(pkg-config --cflags --libs lilv-0 sndfile) -lm

# Pink noise: white noise through Paul Kellet's pinking filter (a sum of one-pole sections),
# written as a 32-bit float WAV.
"$python" - "$work/pink.wav" <<'PY'
import sys
import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter

rate, seconds = 48000, 20
rng = np.random.default_rng(2024)
poles = [(0.99886, 0.0555179), (0.99332, 0.0750759), (0.96900, 0.1538520), (0.86650, 0.3104856),
         (0.55000, 0.5329522), (-0.7616, -0.0168980)]

def pink(n):
    white = rng.uniform(-1.0, 1.0, n)
    y = sum(lfilter([gain], [1.0, -pole], white) for pole, gain in poles)
    y += white * 0.5362 + np.concatenate(([0.0], white[:-1])) * 0.115926
    return y * 0.11

frames = rate * seconds
data = np.stack([pink(frames), pink(frames)], axis=1).astype(np.float32)
wavfile.write(sys.argv[1], rate, data)
PY

calf_uri=http://calf.sourceforge.net/plugins/MultibandCompressor
calf_args=()
for band in 0 1 2 3; do calf_args+=("threshold$band=0.0316" "ratio$band=4" "bypass$band=0"); done
lsp_uri=http://lsp-plug.in/plugins/lv2/mb_compressor_stereo
lsp_args=(ife_l=0 ofe_l=0 ife_r=0 ofe_r=0 sf_2=100 sf_4=1000 sf_6=8000)
for band in 0 1 2 3 4 5 6 7; do lsp_args+=("al_$band=0.0316" "cr_$band=4"); done

results="$work/results.txt"
peer() {  # name frames round uri args...
  local name=$1 frames=$2 round=$3 uri=$4
  shift 4
  local line
  line=$("$work/lv2bench" "$uri" "$work/pink.wav" "$work/out.wav" "$frames" "$@")
  sed -n "s/.*ns\/frame \([0-9.]*\), in rms \([-0-9.]*\) dB, out rms \([-0-9.]*\) dB.*/$name $frames $round \1 \2 \3/p" \
    <<<"$line" >>"$results"
}
ours() {  # frames round [side build]
  local side=${3:-ours} from=${4:-$build}
  TC_BENCH_WAV="$work/pink.wav" "$from/bench/plugin/plugin_bench" \
    --benchmark_filter="BM_ProcessBlock/oversampling:./frames:$1/" \
    --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null
  "$python" - "$work/ours.json" "$1" "$2" "$side" >>"$results" <<'PY'
import json, sys
labels = {0: "None", 1: "2X", 2: "4X"}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    choice = int(run["name"].split("oversampling:")[1].split("/")[0])
    print(f"{sys.argv[4]}-{labels[choice]} {sys.argv[2]} {sys.argv[3]} {run['per_frame'] * 1e9:.3f} 0 {run['level_change_db']:.2f}")
PY
}

for round in $(seq "$rounds"); do
  for frames in 16 32 64 512; do
    peer calf "$frames" "$round" "$calf_uri" "${calf_args[@]}"
    ours "$frames" "$round"
    peer lsp "$frames" "$round" "$lsp_uri" "${lsp_args[@]}"
    if [ -n "$baseline" ]; then ours "$frames" "$round" before "$baseline"; fi
  done
done

"$python" - "$results" "$rounds" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
ns, level = {}, {}
for side, frames, rnd, value, rms_in, rms_out in rows:
    ns[(side, int(frames), int(rnd))] = float(value)
    # Peers: output RMS minus input RMS; ours: the level change the benchmark measured.
    level[side] = float(rms_out) - float(rms_in) if side in ("calf", "lsp") else float(rms_out)
# The peers must lose 3 dB or more. Ours applies each band's gain reduction through its shelves
# (never below -10 dB) and adds +2.3 dB at 2X and 4X: without that factor it must lose 1 dB.
peers = ("calf", "lsp")
for side, change in sorted(level.items()):
    own = change - (2.3 if side.endswith(("-2X", "-4X")) else 0.0)
    if own > (-3.0 if side in peers else -1.0):
        sys.exit(f"{side} does not compress: its level changes by {change:+.1f} dB")
rounds = int(sys.argv[2])
choices = ("None", "2X", "4X")
baseline = any(side.startswith("before-") for side in level)
sides = list(peers) + [f"ours-{c}" for c in choices] + ([f"before-{c}" for c in choices] if baseline else [])
names = {"calf": "Calf Multiband Compressor", "lsp": "LSP Multiband Compressor x8"}
for c in choices:
    names[f"ours-{c}"] = f"TavrikCorvel {c}"
    names[f"before-{c}"] = f"TavrikCorvel {c} (before)"
def spread(values):
    return f"{statistics.median(values):7.3f} ({min(values):.3f}-{max(values):.3f})"
print(f"{rounds} interleaved rounds; levels: " + ", ".join(f"{names[s]} {level[s]:+.1f} dB" for s in sides))
for frames in (16, 32, 64, 512):
    print(f"\n{frames}-frame blocks: ns per stereo frame, median (range)")
    for side in sides:
        values = [ns[(side, frames, r)] for r in range(1, rounds + 1)]
        print(f"  {names[side]:34} {spread(values)}")
    print(f"{frames}-frame blocks: ours as a multiple of each peer (ratio within each round), median (range)")
    for side in sides[2:]:
        for other in peers + ((f"before-{side.split('-')[1]}",) if baseline and side.startswith("ours") else ()):
            ratios = [ns[(side, frames, r)] / ns[(other, frames, r)] for r in range(1, rounds + 1)]
            print(f"  {names[side]:26} / {other:10}  {spread(ratios)}")
PY
