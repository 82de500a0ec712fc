#!/usr/bin/env bash
# A fuzzing campaign, deeper than the test command's short run:
#   tools/fuzz.sh [MINUTES] [TARGET[:WORKERS]...]
# MINUTES is 10 by default; the targets are every one (hook reply mcp acp
# relay editors) unless named, each with WORKERS processes of libFuzzer's
# fork mode (by default this machine's processors shared out among them,
# at least one each). A slow target gets more workers by name:
#   tools/fuzz.sh 30 relay:6 mcp:3 hook reply acp editors
# Builds the libFuzzer targets (clang, the sanitizers), replays the committed
# corpus and regression files through each, then fuzzes each target for
# MINUTES from fuzz/corpus/<target>/, all side by side. Afterwards it makes
# fuzz/corpus/<target>/ anew with libFuzzer's -merge=1: the named seeds
# (files not named by their SHA-1) first, then of the committed and the new
# inputs only those that add coverage, so the corpus stays minimal. A
# crashing input is copied into fuzz/regressions/<target>/, which every
# test run replays. It prints, per target, the executions, the coverage
# (cov, ft) and the corpus size before and after; commit what it changed
# under fuzz/.
# Ends with the test command's closing line, non-zero when anything failed.
set -euo pipefail
minutes=10
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then minutes="$1"; shift; fi
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/fuzz.sh [MINUTES] [TARGET[:WORKERS]...]" >&2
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
fuzzers=()
trap 'for pid in "${fuzzers[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$LOGS"' EXIT
stages_failed=0
stage_failed() { echo "FAIL: $*" >&2; stages_failed=$((stages_failed + 1)); }
finish() {
  "$HERE/closing_line.sh" "$stages_failed" "$LOGS"/suite-*.log
  [ "$stages_failed" = 0 ] && [ "${1:-0}" = 0 ]
}

echo "== Building the fuzz targets in $tree"
if ! CXX=clang++ build_tree "$tree" -DBRISEL_FUZZ=ON -DBRISEL_BUILD_TESTS=ON -- --target fuzz_targets; then
  stage_failed "the fuzz targets' build"
  finish
fi
all=()
while read -r name; do all+=("${name#fuzz_}"); done < <(
  cd "$tree" && ctest -N -R '^fuzz_[a-z]+$' | sed -n 's/^ *Test *#[0-9]*: //p')
[ $# -gt 0 ] || set -- "${all[@]}"
targets=()
declare -A workers
for arg in "$@"; do
  t="${arg%%:*}"
  if ! printf '%s\n' "${all[@]}" | grep -qx -- "$t"; then
    echo "tools/fuzz.sh: no fuzz target \"$t\" (there are: ${all[*]})" >&2
    exit 2
  fi
  targets+=("$t")
  workers[$t]=""
  [ "$arg" = "$t" ] || workers[$t]="${arg#*:}"
done
shared=$(( CORES / ${#targets[@]} ))
[ "$shared" -ge 1 ] || shared=1
for t in "${targets[@]}"; do
  [ -n "${workers[$t]}" ] || workers[$t]=$shared
  [[ "${workers[$t]}" =~ ^[1-9][0-9]*$ ]] || { echo "tools/fuzz.sh: \"$t:${workers[$t]}\": WORKERS is a number" >&2; exit 2; }
done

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

echo "== The committed inputs replayed through every target"
status=0
(cd "$tree" && ctest --output-on-failure -j "$CORES" -R '^fuzz_replay_') >"$LOGS/suite-replay.log" 2>&1 || status=1
cat "$LOGS/suite-replay.log"

echo "== Each target for $minutes min: $(for t in "${targets[@]}"; do printf '%s ' "$t:${workers[$t]}"; done)"
crashes="$tree/fuzz/crashes"
mkdir -p "$crashes"
for t in "${targets[@]}"; do
  work="$tree/fuzz/corpus/$t"
  mkdir -p "$work"
  fork=()
  [ "${workers[$t]}" = 1 ] || fork=(-fork="${workers[$t]}")
  "$tree/fuzz/fuzz_$t" "${fork[@]}" -max_total_time=$((minutes * 60)) -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$crashes/$t-" "$work" "$ROOT/fuzz/corpus/$t" \
    >"$LOGS/fuzz-$t.log" 2>&1 &
  fuzzers+=("$!")
done
failed=()
for i in "${!targets[@]}"; do
  wait "${fuzzers[$i]}" || failed+=("${targets[$i]}")
done
fuzzers=()
for t in "${failed[@]}"; do
  tail -n 40 "$LOGS/fuzz-$t.log"
  stage_failed "fuzz_$t found a fault"
done

echo "== The corpus made anew: the named seeds, then what adds coverage"
for t in "${targets[@]}"; do
  fresh="$LOGS/corpus-$t"
  mkdir -p "$fresh" "$ROOT/fuzz/corpus/$t"
  for input in "$ROOT/fuzz/corpus/$t"/*; do
    [ -f "$input" ] || continue
    [[ "$(basename "$input")" =~ ^[0-9a-f]{40}$ ]] || cp "$input" "$fresh/"
  done
  if "$tree/fuzz/fuzz_$t" -merge=1 -max_len=4096 -timeout=10 "$fresh" "$ROOT/fuzz/corpus/$t" "$tree/fuzz/corpus/$t" \
       >"$LOGS/merge-$t.log" 2>&1; then
    rm -rf "$ROOT/fuzz/corpus/$t" && cp -R "$fresh" "$ROOT/fuzz/corpus/$t"
  else
    cat "$LOGS/merge-$t.log"
    stage_failed "merging $t's corpus"
  fi
done
for crash in "$crashes"/*; do
  [ -e "$crash" ] || continue
  base="$(basename "$crash")"
  t="${base%%-*}"
  mkdir -p "$ROOT/fuzz/regressions/$t"
  cp "$crash" "$ROOT/fuzz/regressions/$t/${base#"$t"-}"
  echo "a crashing input of $t kept as fuzz/regressions/$t/${base#"$t"-}"
done

# Executions of a target, from its log: "Done N runs" of a lone process, or
# the fork mode's last "#N:" count over all its workers.
runs_of() {
  local log="$LOGS/fuzz-$1.log"
  grep -hoE '^Done [0-9]+ runs' "$log" | tail -n 1 | grep -oE '[0-9]+' ||
    grep -hoE '#[0-9]+: cov:' "$log" | tail -n 1 | tr -dc 0-9
}
printf '\n%-8s %8s %12s %18s %18s %8s %8s\n' target workers runs "cov/ft before" "cov/ft after" "corpus" "after"
total=0
for t in "${targets[@]}"; do
  read -r cov0 ft0 n0 <<<"${before[$t]}"
  read -r cov1 ft1 n1 <<<"$(coverage "$t")"
  runs="$(runs_of "$t" || true)"
  total=$((total + ${runs:-0}))
  printf '%-8s %8s %12s %18s %18s %8s %8s\n' "$t" "${workers[$t]}" "${runs:-?}" "$cov0/$ft0" "$cov1/$ft1" "$n0" "$n1"
done
printf '%-8s %8s %12s\n\n' all "" "$total"
finish "$status"
