#!/usr/bin/env bash
# Builds the core and every fuzz target with clang, libFuzzer's coverage
# instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer (any
# undefined behaviour stops the program), runs each target's committed corpus
# as a test, then fuzzes each target for a short, fixed time starting from its
# corpus. The targets are listed in tests/fuzz/FuzzTargets.cmake.
#
#   scripts/fuzz.sh              # FUZZ_SECONDS per target (default 15)
#   FUZZ_SECONDS=600 scripts/fuzz.sh
#
# New inputs found go to build-fuzz/corpus/<target>/ (not committed); a
# crash leaves its input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${FUZZ_SECONDS:-15}
DIR=build-fuzz
JOBS=$(nproc)

cmake -S . -B "$DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_BENCH=OFF \
  -DMILLRUNE_SANITIZE=address,undefined -DMILLRUNE_FUZZ=ON >/dev/null
cmake --build "$DIR" -j "$JOBS"

echo "== fuzz corpora as tests in $DIR"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$DIR" -j "$JOBS" --output-on-failure -R 'FuzzCorpus'

mkdir -p "$DIR/crashes"
while read -r target corpus; do
  [ -n "$target" ] || continue
  program="$DIR/fuzz/$target"
  if [ ! -x "$program" ]; then
    echo "fuzz target $target was not built ($program)" >&2
    exit 1
  fi
  echo "== fuzzing $target for ${SECONDS_PER_TARGET}s"
  mkdir -p "$DIR/corpus/$target"
  log="$DIR/fuzz/$target.log"
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$program" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -artifact_prefix="$DIR/crashes/$target-" \
      "$DIR/corpus/$target" "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz target $target failed (exit $status); inputs in $DIR/crashes/" >&2
    exit 1
  fi
done < "$DIR/fuzz-targets.txt"
echo "Fuzzing passed."
