#!/usr/bin/env bash
# Installs what is missing, builds Millrune and runs every test:
#   1. the full 64-bit build (core, windows, hidapi backend; warnings are
#      errors here and in the 32-bit build) and its tests;
#      the core's test programs once more, whole, shuffled and three times
#      over (no test may depend on what ran before it);
#   2. the core built for 32-bit x86, its tests run under qemu-i386;
#   3. the core, the windows and their tests with AddressSanitizer and
#      UndefinedBehaviorSanitizer;
#   4. the same with ThreadSanitizer: every core test, and the windows' tests
#      that start worker threads (the action bridge, the main window, the
#      axis calibration on a board);
#   5. the fuzz targets built with clang and libFuzzer, their corpora run and
#      a short timed run of each (scripts/fuzz.sh).
# Build folders are build/, build32/, build-asan/, build-tsan/ and
# build-fuzz/. Each stage's time is
# printed at its end and all of them at the close.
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
CORE_TESTS=(test_platform test_config test_gcode test_devices test_machine test_tools)

configure_and_build build -DMILLRUNE_WERROR=ON
stage_done "build: full 64-bit"
QT_QPA_PLATFORM=offscreen xvfb-run -a ctest --test-dir build -j "$JOBS" --output-on-failure
stage_done "tests: full 64-bit"
for program in "${CORE_TESTS[@]}"; do
  echo "== $program whole, shuffled, three times"
  build/tests/$program --gtest_shuffle --gtest_repeat=3 --gtest_brief=1
done
stage_done "tests: core shuffled x3"

configure_and_build build32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
  -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_GTEST_FROM_SOURCE=ON -DMILLRUNE_WERROR=ON
stage_done "build: core 32-bit"
run_tests build32
stage_done "tests: core 32-bit"

# The sanitizer trees build the windows beside the core (one compile of the
# core each), optimised a little so that the tests stay quick but with the
# assertions on. MILLRUNE_SKIP_GUI_SANITIZERS=1 builds and tests the core only.
SANITIZED=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1"
  -DMILLRUNE_BENCH=OFF -DMILLRUNE_QT_PCH=OFF)
WITH_WINDOWS=1
if [ "${MILLRUNE_SKIP_GUI_SANITIZERS:-0}" = 1 ]; then
  SANITIZED+=(-DMILLRUNE_CORE_ONLY=ON)
  WITH_WINDOWS=0
fi

configure_and_build build-asan "${SANITIZED[@]}" -DMILLRUNE_SANITIZE=address,undefined
stage_done "build: ASan+UBSan (core and windows)"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 run_tests build-asan -LE windows
if [ "$WITH_WINDOWS" = 1 ]; then
  # Qt's own libraries are not instrumented: their leaks at exit are not ours.
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
    xvfb-run -a ctest --test-dir build-asan -j "$JOBS" --output-on-failure -L windows
fi
stage_done "tests: ASan+UBSan"

configure_and_build build-tsan "${SANITIZED[@]}" -DMILLRUNE_SANITIZE=thread
stage_done "build: TSan (core and windows)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch "$(uname -m)" -R \
  ctest --test-dir build-tsan -j "$JOBS" --output-on-failure -LE windows
if [ "$WITH_WINDOWS" = 1 ]; then
  # The windows' tests that start worker threads: the action bridge, the main
  # window, the axis calibration on a board.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp \
    QT_QPA_PLATFORM=offscreen setarch "$(uname -m)" -R \
    build-tsan/tests/test_ui --gtest_filter='CncActionBridge*:TMainWindowTest*:CalibrateAxisOnBoard*' --gtest_brief=1
fi
stage_done "tests: TSan"

bash scripts/fuzz.sh
stage_done "fuzz: build, corpora, short runs"

if [ -x scripts/crosscheck.sh ]; then
  bash scripts/crosscheck.sh
  stage_done "settings files 32/64-bit crosscheck"
fi
printf '%s\n' "${TIMES[@]}"
echo "All builds and tests passed."
