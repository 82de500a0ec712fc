#!/usr/bin/env bash
# A fuzzing campaign, deeper than the test command's short run:
#   tools/fuzz.sh [MINUTES]   (10 by default)
# Builds the libFuzzer targets (clang, the sanitizers), replays the committed
# corpus and regression files through each, then fuzzes each target for
# MINUTES from fuzz/corpus/<target>/, as many side by side as there are
# processors. Afterwards it merges into fuzz/corpus/<target>/ only the new
# inputs that add coverage (libFuzzer's -merge=1), and copies any crashing
# input into fuzz/regressions/<target>/, which every test run replays. It
# prints, per target, the executions, the coverage (cov, ft) and the corpus
# size before and after; commit what it changed under fuzz/.
# Ends with the test command's closing line, non-zero when anything failed.
set -euo pipefail
minutes="${1:-10}"
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/fuzz.sh [MINUTES]" >&2
  exit 2
fi
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BRISEL_FOR=test
source "$HERE/prepare.sh"
if ! have_fuzzer; then
  echo "tools/fuzz.sh: clang with its libFuzzer and sanitizer runtimes is needed (tools/prepare.sh installs it)" >&2
  exit 1
fi

tree="$ROOT/build-sanitize"
LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
stages_failed=0
stage_failed() { echo "FAIL: $*" >&2; stages_failed=$((stages_failed + 1)); }
finish() {
  "$HERE/closing_line.sh" "$stages_failed" "$LOGS"/suite-*.log
  [ "$stages_failed" = 0 ] && [ "${1:-0}" = 0 ]
}

echo "== Building the fuzz targets in $tree"
if ! CXX=clang++ build_tree "$tree" -DBRISEL_FUZZ=ON -DBRISEL_BUILD_TESTS=ON \
       -DBRISEL_FUZZ_SECONDS=$((minutes * 60)) -- --target fuzz_targets; then
  stage_failed "the fuzz targets' build"
  finish
fi
targets=()
while read -r name; do targets+=("${name#fuzz_replay_}"); done < <(
  cd "$tree" && ctest -N -R '^fuzz_replay_' | sed -n 's/^ *Test *#[0-9]*: //p')

# coverage <target>: "cov ft corpus-size" of its committed corpus, as
# libFuzzer counts them once every input has run.
coverage() {
  local line
  line="$("$tree/fuzz/fuzz_$1" -runs=0 -max_len=4096 "$ROOT/fuzz/corpus/$1" 2>&1 |
          grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' | tail -n 1)"
  printf '%s %s %s\n' "$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$line")" \
    "$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$line")" "$(ls "$ROOT/fuzz/corpus/$1" | wc -l)"
}
declare -A before
for t in "${targets[@]}"; do before[$t]="$(coverage "$t")"; done

echo "== The committed inputs replayed, then each target for $minutes min, $CORES side by side"
status=0
(cd "$tree" && ctest --output-on-failure -j "$CORES" -R '^fuzz_') >"$LOGS/suite-fuzz.log" 2>&1 || status=1
cat "$LOGS/suite-fuzz.log"

echo "== New inputs that add coverage merged into fuzz/corpus/"
for t in "${targets[@]}"; do
  mkdir -p "$ROOT/fuzz/corpus/$t"
  "$tree/fuzz/fuzz_$t" -merge=1 -max_len=4096 "$ROOT/fuzz/corpus/$t" "$tree/fuzz/corpus/$t" \
    >"$LOGS/merge-$t.log" 2>&1 || { cat "$LOGS/merge-$t.log"; stage_failed "merging $t's corpus"; }
done
for crash in "$tree"/fuzz/crashes/*; do
  [ -e "$crash" ] || continue
  base="$(basename "$crash")"
  t="${base%%-*}"
  mkdir -p "$ROOT/fuzz/regressions/$t"
  cp "$crash" "$ROOT/fuzz/regressions/$t/${base#"$t"-}"
  echo "a crashing input of $t kept as fuzz/regressions/$t/${base#"$t"-}"
done

# Executions per target, from the run's log: "Done N runs" after its heading.
runs_of() {
  awk -v name="fuzz_$1" '/^[0-9]+\/[0-9]+ Testing: / { current = $3 }
    current == name && /^Done [0-9]+ runs/ { print $2 }' "$tree/Testing/Temporary/LastTest.log"
}
printf '\n%-8s %12s %18s %18s %8s %8s\n' target runs "cov/ft before" "cov/ft after" "corpus" "after"
for t in "${targets[@]}"; do
  read -r cov0 ft0 n0 <<<"${before[$t]}"
  read -r cov1 ft1 n1 <<<"$(coverage "$t")"
  printf '%-8s %12s %18s %18s %8s %8s\n' "$t" "$(runs_of "$t")" "$cov0/$ft0" "$cov1/$ft1" "$n0" "$n1"
done
echo
finish "$status"
