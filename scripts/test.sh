#!/usr/bin/env bash
# Builds the project three times (release, AddressSanitizer + UndefinedBehaviorSanitizer, and the
# Windows x64 cross build) and runs every test; the Windows tests run under Wine. The release
# suite runs last, so the run closes on its CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTC_SANITIZE=address,undefined -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" -LE no-sanitize)

# The release tree is built before the Windows job, which compares the two builds' output.
"$root/scripts/build.sh"

# Windows x64: mingw-w64 cross build; CTest runs every program under Wine with a prefix of its
# own in build-win/wine-prefix (cmake/wine-run.sh).
cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTC_LINUX_BUILD_DIR="$root/build"
cmake --build "$root/build-win" -j"$jobs"
(cd "$root/build-win" && ctest --output-on-failure -j"$jobs")

(cd "$root/build" && ctest --output-on-failure -j"$jobs")
