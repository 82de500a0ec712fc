#!/usr/bin/env bash
# The test command's closing line, summed from recorded CTest outputs
# (tests/closing_line/*.log): every failure counted, skipped and disabled
# tests apart, a suite without a summary and a failed stage as failures.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
sum="$here/../tools/closing_line.sh"
logs="$here/closing_line"
status=0
# <stages failed> | <suite outputs, space-separated> | <the closing line>
while IFS='|' read -r stages suites expected; do
  files=()
  for suite in $suites; do files+=("$logs/$suite.log"); done
  got="$("$sum" "$stages" ${files[@]+"${files[@]}"})"
  if [ "$got" = "$expected" ]; then
    echo "ok: $stages stage(s) failed, suites ${suites:-(none)}: $got"
  else
    echo "FAIL: $stages stage(s) failed, suites ${suites:-(none)}: \"$got\", not \"$expected\""
    status=1
  fi
done <<'TABLE'
0|all_passed|1 passed, 0 failed, 0 skipped
0|one_failed|1 passed, 1 failed, 1 skipped
0|skipped_and_disabled|1 passed, 0 failed, 3 skipped
0|mixed|1 passed, 4 failed, 3 skipped
0|none|0 passed, 1 failed, 0 skipped
0|all_passed one_failed mixed|3 passed, 5 failed, 4 skipped
0|all_passed none|1 passed, 1 failed, 0 skipped
1|all_passed|1 passed, 1 failed, 0 skipped
2||0 passed, 2 failed, 0 skipped
0||0 passed, 0 failed, 0 skipped
TABLE
exit $status
