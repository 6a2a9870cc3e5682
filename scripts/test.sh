#!/usr/bin/env bash
# Builds the project twice (release, and AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test. The release suite runs last, so the run closes on its CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTC_SANITIZE=address,undefined -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" -LE no-sanitize)

"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")
