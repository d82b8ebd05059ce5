#!/usr/bin/env bash
# Builds the core and every fuzz target with clang, libFuzzer's coverage
# instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer (any
# undefined behaviour stops the program), then fuzzes each target for a short,
# fixed time starting from its committed corpus (every input of which it runs
# first; the corpora also run as tests in every build). The targets are listed
# in tests/fuzz/FuzzTargets.cmake.
#
#   scripts/fuzz.sh              # FUZZ_SECONDS per target (default 15), FUZZ_FLAGS
#   FUZZ_SECONDS=600 scripts/fuzz.sh
#   FUZZ_RUNS=10000000 FUZZ_SECONDS=14400 FUZZ_TARGETS="gcode_fuzz tools_fuzz" \
#     FUZZ_JOBS=4 scripts/fuzz.sh  # a long run: each target stops after
#                                  # FUZZ_RUNS inputs or FUZZ_SECONDS
#
# New inputs found go to build-fuzz/corpus/<target>/ (not committed); a
# crash leaves its input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh

SECONDS_PER_TARGET=${FUZZ_SECONDS:-15}
# FUZZ_FLAGS: the compiler's optimisation and debug flags (scripts/test.sh
# builds with -O1, which compiles quicker and runs a little slower).
FLAGS=${FUZZ_FLAGS:--O2 -gline-tables-only -DNDEBUG}
# AddressSanitizer keeps freed memory out of use for a while to catch late
# uses; with its default 256 MB every allocation of a run lands on fresh
# pages, and the page faults, not the code under test, set the pace (about
# 2.5x fewer runs a second). 16 MB still outlasts every object of one run.
# An ASAN_OPTIONS of the caller is used as it stands.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
DIR=build-fuzz
JOBS=${FUZZ_JOBS:-$(nproc)}
# FUZZ_RUNS: stop a target after this many inputs (0: only the time counts;
# libFuzzer itself reads -runs=0 as "replay the corpus and stop", so 0 is
# passed on as -1, no limit).
RUNS=${FUZZ_RUNS:-0}
RUNS_FLAG=$RUNS
[ "$RUNS" -gt 0 ] || RUNS_FLAG=-1

cmake -S . -B "$DIR" -G Ninja "${MILLRUNE_LAUNCHER_ARGS[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$FLAGS" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$FLAGS" \
  -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_BENCH=OFF \
  -DMILLRUNE_SANITIZE=address,undefined -DMILLRUNE_FUZZ=ON >/dev/null
TARGETS=()
# FUZZ_TARGETS: fuzz only these targets of the list (all when unset).
LIST="$DIR/fuzz-targets.txt"
if [ -n "${FUZZ_TARGETS:-}" ]; then
  LIST="$DIR/fuzz-selected.txt"
  : >"$LIST"
  for wanted in $FUZZ_TARGETS; do
    if ! grep -E "^$wanted " "$DIR/fuzz-targets.txt" >>"$LIST"; then
      echo "unknown fuzz target $wanted (see $DIR/fuzz-targets.txt)" >&2
      exit 1
    fi
  done
fi
while read -r target corpus; do
  [ -n "$target" ] && TARGETS+=("$target")
done < "$LIST"
cmake --build "$DIR" -j "$JOBS" --target "${TARGETS[@]}"

# One target's timed run; its log goes to fuzz/<target>.log.
fuzz_one() {
  local target=$1 corpus=$2
  local program="$DIR/fuzz/$target"
  mkdir -p "$DIR/corpus/$target"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$program" -max_total_time="$SECONDS_PER_TARGET" -runs="$RUNS_FLAG" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -artifact_prefix="$DIR/crashes/$target-" \
      "$DIR/corpus/$target" "$corpus" >"$DIR/fuzz/$target.log" 2>&1
}

mkdir -p "$DIR/crashes"
while read -r target corpus; do
  if [ -n "$target" ] && [ ! -x "$DIR/fuzz/$target" ]; then
    echo "fuzz target $target was not built ($DIR/fuzz/$target)" >&2
    exit 1
  fi
  rm -f "$DIR/fuzz/$target.status"
done < "$LIST"

if [ "$RUNS" -gt 0 ]; then
  echo "== fuzzing ${#TARGETS[@]} targets for $RUNS inputs or ${SECONDS_PER_TARGET}s each, up to $JOBS at once"
else
  echo "== fuzzing ${#TARGETS[@]} targets for ${SECONDS_PER_TARGET}s each, up to $JOBS at once"
fi
export DIR SECONDS_PER_TARGET RUNS RUNS_FLAG
export -f fuzz_one
# Each run notes its exit status beside its log.
xargs -P "$JOBS" -n 2 bash -c 'status=0; fuzz_one "$0" "$1" || status=$?; echo "$status" >"$DIR/fuzz/$0.status"' \
  < "$LIST"

FAILED=()
while read -r target corpus; do
  [ -n "$target" ] || continue
  log="$DIR/fuzz/$target.log"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | sed "s/^/$target: /" || true
  status=$(cat "$DIR/fuzz/$target.status" 2>/dev/null || echo missing)
  if [ "$status" != 0 ]; then
    tail -n 60 "$log" >&2 || true
    echo "fuzz target $target failed (exit $status); inputs in $DIR/crashes/" >&2
    FAILED+=("$target")
  fi
done < "$LIST"
if [ ${#FAILED[@]} -ne 0 ]; then
  echo "Fuzzing failed: ${FAILED[*]}" >&2
  exit 1
fi
echo "Fuzzing passed."
