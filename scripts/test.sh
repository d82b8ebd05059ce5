#!/usr/bin/env bash
# Installs what is missing, builds Millrune and runs every test:
#   1. the 64-bit program, windows, benchmarks and every test in build/, the
#      program's own code under AddressSanitizer and UndefinedBehaviorSanitizer
#      (the tests themselves are compiled plainly and call into it); warnings
#      are errors here and in the 32-bit build. The core's test programs run
#      in shards, each shuffled anew (no test may depend on what ran before it);
#   2. the core built for 32-bit x86, its tests run under qemu-i386 (all but
#      the machine layer's, whose simulated boards and threads are slow there);
#   3. with ThreadSanitizer, the tests that start threads: the platform, device
#      and machine tests, and the windows' tests of the action bridge, the main
#      window and the axis calibration on a board;
#   4. the fuzz targets built with clang and libFuzzer, each fuzzed briefly from
#      its corpus (scripts/fuzz.sh; FUZZ_SECONDS, default 5 here);
#   5. the settings files written by each of the 64-bit and 32-bit builds read
#      by the other.
# Build folders are build/, build32/, build-tsan/ and build-fuzz/. The core's
# code is optimised a little (-O1) with line tables only; the windows and the
# tests' own code are not optimised, but for the 32-bit tree, whose tests run
# emulated. That keeps a clean build quick on a small machine. Each stage's
# time is printed at its end and all of them at the close.
#
# Compiles go through ccache when it is installed (scripts/deps.sh installs
# it); the cache is shared by all build folders and kept in CCACHE_DIR
# (default ~/.cache/millrune-ccache), so a second run, or a fresh clone on the
# same machine, compiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
bash scripts/deps.sh
bash scripts/check-format.sh

JOBS=$(nproc)
TIMES=()
STAGE_START=$SECONDS
stage_done() {
  local took=$((SECONDS - STAGE_START))
  TIMES+=("$(printf '%-44s %4d s' "$1" "$took")")
  echo "== $1 took ${took}s"
  STAGE_START=$SECONDS
}
configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${MILLRUNE_LAUNCHER_ARGS[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
run_tests() {
  local dir=$1; shift
  echo "== tests in $dir"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@"
}
# Debug keeps the assertions on; the tests' own sources are not optimised.
QUICK=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
  -DMILLRUNE_TEST_OPTIMIZE=-O0 -DMILLRUNE_WINDOWS_OPTIMIZE=-O0)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

configure_and_build build "${QUICK[@]}" -DMILLRUNE_WERROR=ON \
  -DMILLRUNE_SANITIZE=address,undefined -DMILLRUNE_SANITIZE_TESTS=OFF
stage_done "build: 64-bit, ASan+UBSan"
run_tests build -LE windows
# Qt's own libraries are not instrumented: their leaks at exit are not ours.
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
  xvfb-run -a ctest --test-dir build -j "$JOBS" --output-on-failure -L windows
stage_done "tests: 64-bit, ASan+UBSan"

configure_and_build build32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1" "-DCMAKE_C_FLAGS_DEBUG=-O1" \
  -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_GTEST_FROM_SOURCE=ON -DMILLRUNE_WERROR=ON \
  "-DMILLRUNE_TEST_FOLDERS=platform;config;gcode;devices;tools"
stage_done "build: core 32-bit"
run_tests build32
stage_done "tests: core 32-bit"

configure_and_build build-tsan "${QUICK[@]}" -DMILLRUNE_SANITIZE=thread -DMILLRUNE_THREAD_TESTS_ONLY=ON
stage_done "build: TSan (threaded tests)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch "$(uname -m)" -R \
  ctest --test-dir build-tsan -j "$JOBS" --output-on-failure -LE windows
# Under xvfb-run the main window's view gets an OpenGL context, so its path
# worker runs beside the load's worker in these tests.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp \
  QT_QPA_PLATFORM=offscreen xvfb-run -a setarch "$(uname -m)" -R \
  build-tsan/tests/test_ui --gtest_filter='CncActionBridge*:TMainWindowTest*:CalibrateAxisOnBoard*:ProgramLoadTest.EveryWay*:ProgramLoadTest.AReloadTakes*' --gtest_brief=1
stage_done "tests: TSan"

FUZZ_SECONDS=${FUZZ_SECONDS:-5} FUZZ_FLAGS=${FUZZ_FLAGS:--O1 -gline-tables-only -DNDEBUG} bash scripts/fuzz.sh
stage_done "fuzz: build and short runs"

bash scripts/crosscheck.sh
stage_done "settings files 32/64-bit crosscheck"
printf '%s\n' "${TIMES[@]}"
echo "All builds and tests passed."
