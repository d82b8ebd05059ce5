#!/usr/bin/env bash
# Installs what is missing, builds Millrune and runs every test:
#   1. the full 64-bit build (core, windows, hidapi backend) and its tests;
#   2. the core built for 32-bit x86, its tests run under qemu-i386;
#   3. the core with AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the core with ThreadSanitizer;
#   5. the fuzz targets built with clang and libFuzzer, their corpora run and
#      a short timed run of each (scripts/fuzz.sh).
# Build folders are build/, build32/, build-asan/, build-tsan/ and build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh

JOBS=$(nproc)
configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
run_tests() {
  local dir=$1; shift
  echo "== tests in $dir"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@"
}

configure_and_build build
QT_QPA_PLATFORM=offscreen xvfb-run -a ctest --test-dir build -j "$JOBS" --output-on-failure

configure_and_build build32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
  -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_GTEST_FROM_SOURCE=ON
run_tests build32

configure_and_build build-asan -DMILLRUNE_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Debug \
  -DMILLRUNE_SANITIZE=address,undefined
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 run_tests build-asan

configure_and_build build-tsan -DMILLRUNE_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Debug \
  -DMILLRUNE_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch "$(uname -m)" -R ctest --test-dir build-tsan -j "$JOBS" --output-on-failure

bash scripts/fuzz.sh

if [ -x scripts/crosscheck.sh ]; then
  bash scripts/crosscheck.sh
fi
echo "All builds and tests passed."
