#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh --tests), builds the project four times and runs
# the tests: every test under AddressSanitizer +
# UndefinedBehaviorSanitizer (with the fuzz targets and the soak of the module), the tests labelled
# "tsan" (threads meeting in one instance) under ThreadSanitizer, every Windows test under Wine
# (mingw-w64 cross build), and every test in the release build.
#
# Made to fit a small machine (two cores): every compile goes through ccache (its cache in the
# user's cache folder, so a second run recompiles only what changed); the sanitizer trees are
# built with line tables only and without benchmarks, the ThreadSanitizer tree builds only the
# programs of its tests, sources are compiled in batches (unity builds), and a tree's tests run
# while the next tree builds. The tests of each tree write their output to build-logs/ and it is
# shown when they end; the run closes on a line per tree, and any failure fails it.
#
# One function per tree: a tree's configuration and tests are changed in its function alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# What the tests need besides the build (a no-op once installed; scripts/setup.sh).
"$root/scripts/setup.sh" --tests
jobs=$(nproc)
logs=$root/build-logs
mkdir -p "$logs"

source "$root/scripts/ccache.sh"
# Unoptimised, with line tables only (-g1): frame pointers (added with the sanitizers) and line
# tables keep the reports readable. Measured on two cores: compiling is most of a sanitizer
# tree's cost (an ASan test file takes 8.7 s of CPU at -O0 -g1, 10.7 s at -O0 -g, 17.8 s at
# -O1 -g1), while the whole ASan suite runs in about 300 s of CPU at -O0, so -O1 would cost more
# in compiling than it could save in running.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug -DTC_BUILD_BENCH=OFF
  "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1")
# The trees that only this script builds (sanitizers, Windows) compile the sources of each library
# in batches too, as every tree does for the test programs (CMake's unity build): the large headers
# (JSON, the standard library) are parsed once per batch instead of once per file. The release tree
# (scripts/build.sh) compiles every library file on its own, so a file that misses an include of
# its own still fails there.
unity_flags=(-DCMAKE_UNITY_BUILD=ON)

# In the trees that only this script builds (clang, GCC and mingw-w64 between them), a compiler
# warning fails the build. The release tree is built as scripts/main.sh builds it, which shares
# its compiled files.
configure() {  # configure DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "${tc_ccache_launcher[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
}

phase() { echo "== $(date -u +%T) $*"; }

# Tests started in the background: their name, process and log, in the order started.
background_names=()
background_pids=()
in_background() {  # in_background NAME COMMAND...: output to build-logs/NAME.log
  local name=$1
  shift
  phase "tests of $name start (output in build-logs/$name.log)"
  "$@" >"$logs/$name.log" 2>&1 &
  background_names+=("$name")
  background_pids+=($!)
}

failed=()
wait_for_background() {  # shows each log as its tests end
  local i
  for i in "${!background_pids[@]}"; do
    local name=${background_names[$i]}
    if wait "${background_pids[$i]}"; then
      phase "tests of $name passed"
    else
      phase "tests of $name FAILED"
      failed+=("$name")
    fi
    cat "$logs/$name.log"
  done
}

asan_tree() {
  phase "AddressSanitizer + UndefinedBehaviorSanitizer tree: build"
  # Built with clang, so that the tree also holds the libFuzzer targets (label "fuzz", about a
  # minute each); the soak of the built module (label "soak") runs here too.
  configure build-asan "${sanitizer_flags[@]}" "${unity_flags[@]}" -DTC_SANITIZE=address,undefined \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTC_FUZZ=ON
  cmake --build "$root/build-asan" -j"$jobs"
  # Ardour cannot load a module built with the sanitizers: its tests are labelled no-sanitize.
  in_background asan ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" \
    -LE no-sanitize
}

tsan_tree() {
  phase "ThreadSanitizer tree: build the programs of the tests labelled tsan"
  configure build-tsan "${sanitizer_flags[@]}" "${unity_flags[@]}" -DTC_SANITIZE=thread
  cmake --build "$root/build-tsan" -j"$jobs" --target tc_tsan_tests
  in_background tsan ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -L tsan
}

# Its tests (about ten minutes on two cores, the page in Chromium and the editor under Xvfb the
# longest) run while the ThreadSanitizer and Windows trees build.
release_tree() {
  phase "release tree: build"
  "$root/scripts/build.sh"
  # The page in Chromium and the editor under Xvfb share the machine with the builds: a failed
  # test gets a second run (one that fails for a reason of its own fails both times).
  in_background release ctest --test-dir "$root/build" --output-on-failure -j"$jobs" \
    --repeat until-pass:2
}

# Windows x64: mingw-w64 cross build; CTest runs every program under Wine with a prefix of its
# own in build-win/wine-prefix (cmake/wine-run.sh). Its comparison tests run the release tree's
# programs, so the release tree is built first.
windows_tree() {
  phase "Windows x64 cross build: build"
  # Optimised as the release build; line tables only (-g1) for the test builds' stack traces.
  configure build-win -DCMAKE_BUILD_TYPE=RelWithDebInfo "${unity_flags[@]}" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTC_LINUX_BUILD_DIR="$root/build"
  cmake --build "$root/build-win" -j"$jobs"
  in_background windows windows_tests
}

# One Wine session for the whole run, in the prefix that the toolchain file names: each program
# then starts in a session that runs already (see cmake/wine-run.sh).
windows_tests() {
  local prefix=$root/build-win/wine-prefix
  "$root/cmake/wine-run.sh" "$prefix" --start-session
  local status=0
  # Now and then Wine fails to start a program (it ends within a second, before printing a
  # line): a failed test gets a second run. A test that fails for a reason of its own fails
  # both times.
  ctest --test-dir "$root/build-win" --output-on-failure -j"$jobs" --timeout 600 \
    --repeat until-pass:2 || status=$?
  "$root/cmake/wine-run.sh" "$prefix" --end-session
  return "$status"
}

phase "start on $jobs cores; ccache in $CCACHE_DIR"
asan_tree
release_tree
tsan_tree
windows_tree
wait_for_background
for name in "${background_names[@]}"; do
  if [[ " ${failed[*]} " == *" $name "* ]]; then
    echo "test.sh: tests of $name FAILED (build-logs/$name.log)"
  else
    echo "test.sh: tests of $name passed"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: tests failed in: ${failed[*]}" >&2
  exit 1
fi
