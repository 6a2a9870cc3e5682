#!/usr/bin/env bash
# Side by side: TavrikCorvel's ProcessBlock (bench/plugin/plugin_bench.cpp) and Calf's multiband
# compressor (LV2, run by bench/peer/lv2bench.c), on the same 20 s of stereo pink noise at 48 kHz
# in 512-frame blocks, every band compressing: thresholds -30 dB (Calf takes linear amplitudes:
# 0.0316), ratio 4, other settings at their defaults. Prints ns per stereo frame for each, the
# best of several runs (TC_BENCH_RUNS, default 5; the best is the least disturbed by other load on
# the machine), and our figures as a multiple of Calf's against the goals (None <= 0.5,
# 2X <= 1.0, 4X <= 2.0).
#
# Usage: bench/plugin/compare_with_calf.sh [build folder]   (default: build; built if needed)
# Needs: liblilv-dev, libsndfile1-dev, calf-plugins, /usr/bin/python3 with numpy and scipy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
python=/usr/bin/python3
runs=${TC_BENCH_RUNS:-5}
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
for band in 0 1 2 3; do calf_args+=("threshold$band=0.0316" "ratio$band=4"); done
calf_best=""
for run in $(seq "$runs"); do
  line=$("$work/lv2bench" "$calf_uri" "$work/pink.wav" "$work/calf_out.wav" 512 "${calf_args[@]}")
  ns=$(sed -n 's/.*ns\/frame \([0-9.]*\).*/\1/p' <<<"$line")
  calf_best=$("$python" -c "import sys; a=sys.argv[1]; b=float(sys.argv[2]); print(b if not a else min(float(a), b))" "$calf_best" "$ns")
done

TC_BENCH_WAV="$work/pink.wav" "$build/bench/plugin/plugin_bench" --benchmark_repetitions="$runs" \
  --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

"$python" - "$work/ours.json" "$calf_best" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
calf = float(sys.argv[2])
best = {}
for run in runs:
    if run.get("run_type") != "iteration":
        continue
    choice = int(run["name"].split("oversampling:")[1].split("/")[0])
    ns = run["per_frame"] * 1e9
    best[choice] = min(best.get(choice, ns), ns)
print(f"Calf multiband compressor: {calf:8.1f} ns per stereo frame")
for choice, label, goal in [(0, "None", 0.5), (1, "2X", 1.0), (2, "4X", 2.0)]:
    ratio = best[choice] / calf
    verdict = "ok" if ratio <= goal else "over"
    print(f"TavrikCorvel {label:>4}:         {best[choice]:8.1f} ns per stereo frame  "
          f"= {ratio:4.2f} x Calf (goal <= {goal:.1f}: {verdict})")
PY
