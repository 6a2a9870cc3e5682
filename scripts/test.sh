#!/usr/bin/env bash
# Builds the project three times (AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer,
# release) and runs the tests: every test under ASan/UBSan, the tests labelled "tsan" (threads
# meeting in one instance) under TSan, every test in the release build. The release suite runs
# last, so the run closes on its CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTC_SANITIZE=address,undefined -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" -LE no-sanitize)

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTC_SANITIZE=thread -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-tsan" -j"$jobs"
(cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs" -L tsan)

"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")
