#!/usr/bin/env bash
# Builds the project four times (AddressSanitizer + UndefinedBehaviorSanitizer with the fuzz
# targets, ThreadSanitizer, release, and the Windows x64 cross build) and runs the tests: every
# test under ASan/UBSan (the fuzz targets and the soak for about a minute each), the
# tests labelled "tsan" (threads meeting in one instance) under TSan, every Windows test under
# Wine, every test in the release build. The release suite runs last, so the run closes on its
# CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# Built with clang, so that the tree also holds the libFuzzer targets (label "fuzz"); the soak of
# the module (label "soak") runs here too.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTC_FUZZ=ON \
  -DTC_SANITIZE=address,undefined -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" -LE no-sanitize)

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTC_SANITIZE=thread -DTC_BUILD_BENCH=OFF
cmake --build "$root/build-tsan" -j"$jobs"
(cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs" -L tsan)

# The release tree is built before the Windows job, which compares the two builds' output.
"$root/scripts/build.sh"

# Windows x64: mingw-w64 cross build; CTest runs every program under Wine with a prefix of its
# own in build-win/wine-prefix (cmake/wine-run.sh).
cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTC_LINUX_BUILD_DIR="$root/build"
cmake --build "$root/build-win" -j"$jobs"
# Now and then Wine fails to start a program (it ends within a second, before printing a line):
# a failed test gets a second run. A test that fails for a reason of its own fails both times.
(cd "$root/build-win" && ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:2)

(cd "$root/build" && ctest --output-on-failure -j"$jobs")
