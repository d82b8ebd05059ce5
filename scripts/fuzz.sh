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
source scripts/ccache.sh

SECONDS_PER_TARGET=${FUZZ_SECONDS:-15}
DIR=build-fuzz
JOBS=$(nproc)

cmake -S . -B "$DIR" -G Ninja "${MILLRUNE_LAUNCHER_ARGS[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_BENCH=OFF \
  -DMILLRUNE_SANITIZE=address,undefined -DMILLRUNE_FUZZ=ON >/dev/null
TARGETS=()
while read -r target corpus; do
  [ -n "$target" ] && TARGETS+=("$target" "fuzzcorpus_$target")
done < "$DIR/fuzz-targets.txt"
cmake --build "$DIR" -j "$JOBS" --target "${TARGETS[@]}"

echo "== fuzz corpora as tests in $DIR"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$DIR" -j "$JOBS" --output-on-failure -R 'FuzzCorpus'

# One target's timed run; its log goes to fuzz/<target>.log.
fuzz_one() {
  local target=$1 corpus=$2
  local program="$DIR/fuzz/$target"
  mkdir -p "$DIR/corpus/$target"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$program" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -artifact_prefix="$DIR/crashes/$target-" \
      "$DIR/corpus/$target" "$corpus" >"$DIR/fuzz/$target.log" 2>&1
}

mkdir -p "$DIR/crashes"
echo "== fuzzing every target for ${SECONDS_PER_TARGET}s, up to $JOBS at once"
declare -A RUNNING=()
FAILED=()
# Waits for one run to end and notes it when it failed.
reap_one() {
  local pid status=0
  wait -n -p pid || status=$?
  local target=${RUNNING[$pid]}
  unset "RUNNING[$pid]"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$DIR/fuzz/$target.log" | sed "s/^/$target: /" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$DIR/fuzz/$target.log" >&2
    echo "fuzz target $target failed (exit $status); inputs in $DIR/crashes/" >&2
    FAILED+=("$target")
  fi
}
while read -r target corpus; do
  [ -n "$target" ] || continue
  if [ ! -x "$DIR/fuzz/$target" ]; then
    echo "fuzz target $target was not built ($DIR/fuzz/$target)" >&2
    exit 1
  fi
  while [ ${#RUNNING[@]} -ge "$JOBS" ]; do reap_one; done
  fuzz_one "$target" "$corpus" </dev/null &
  RUNNING[$!]=$target
done < "$DIR/fuzz-targets.txt"
while [ ${#RUNNING[@]} -gt 0 ]; do reap_one; done
if [ ${#FAILED[@]} -ne 0 ]; then
  echo "Fuzzing failed: ${FAILED[*]}" >&2
  exit 1
fi
echo "Fuzzing passed."
