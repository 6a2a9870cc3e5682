#!/usr/bin/env bash
# The Linux editor's share of one processor core (helper plus web process; the network process
# and the host's main thread beside it), in three states: hidden while audio plays, shown with the
# audio stopped, shown while audio plays. tc_editor_bench (bench/webview/editor_bench.cpp)
# measures one round of one bundle; this runs rounds (TC_BENCH_ROUNDS, default 5) of
# TC_BENCH_SECONDS (default 10) per state, and in each round every bundle given once, in turn, so
# that the ups and downs of a shared, loaded machine fall on all of them alike. Then, per bundle
# and state, the median and the range over the rounds.
#
# Usage: bench/webview/editor_cpu.sh [build folder [earlier bundle...]]
#        (default: build; the bench and the bundle are built if needed)
# An earlier bundle (a TavrikCorvel.vst3 folder built from an earlier version) is measured side by
# side with the build's own, as "before".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
shift || true
rounds=${TC_BENCH_ROUNDS:-5}
seconds=${TC_BENCH_SECONDS:-10}

cmake --build "$build" -j4 --target tc_editor_bench >/dev/null
bench=$build/bench/webview/tc_editor_bench
bundles=("$build/vst3/TavrikCorvel.vst3" "$@")

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for bundle in "${bundles[@]}"; do
    echo "round $round of $rounds: $bundle" >&2
    "$bench" share "$bundle" "$seconds" | sed "s|^share|$bundle|" | tee -a "$results" >&2
  done
done

/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    bundle, state, *shares = line.rstrip("\n").split("\t")
    rows.setdefault((bundle, state), []).append([float(share) for share in shares])
print("% of one core, median (range) over the rounds")
print("bundle | state | helper + web | helper | web process | network process | host's main thread | rounds")
for (bundle, state), values in rows.items():
    columns = []
    for k in range(5):
        v = [row[k] for row in values]
        columns.append(f"{statistics.median(v):.1f} ({min(v):.1f}-{max(v):.1f})")
    print(f"{bundle} | {state} | " + " | ".join(columns) + f" | {len(values)}")
PY
