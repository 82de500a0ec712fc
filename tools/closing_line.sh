#!/usr/bin/env bash
# The closing line of a test run, "N passed, N failed, N skipped", summed
# over the CTest outputs given, one file a suite.
#   closing_line.sh <stages failed> [ctest output...]
# <stages failed> counts the stages that failed without a CTest summary of
# their own (a build, the macOS cross-build): each is one failure. A suite
# whose output has no summary (CTest stopped early, found no test) is one
# failure too. CTest's own counts are taken as they are:
#   "43% tests passed, 4 tests failed out of 7": 7 ran or were skipped by
#     their return code, 4 failed ("Not Run" ones included);
#   "The following tests did not run:" lists those skipped ("(Skipped)",
#     counted in the 7) and those disabled ("(Disabled)", not counted there).
set -euo pipefail
stages="${1:?usage: closing_line.sh <stages failed> [ctest output...]}"
shift
if [ $# -eq 0 ]; then
  printf '0 passed, %d failed, 0 skipped\n' "$stages"
  exit 0
fi
awk -v stages="$stages" '
  function close_suite() {
    if (file != "" && !summary) unsummed++
  }
  FILENAME != file { close_suite(); file = FILENAME; summary = 0; listing = 0 }
  /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ {
    summary = 1; total += $NF; failed += $4
  }
  /^The following tests did not run:$/ { listing = 1; next }
  listing && /^\t/ {
    if ($NF == "(Skipped)") { skipped++ }
    else if ($NF == "(Disabled)") { disabled++ }
    next
  }
  listing { listing = 0 }
  END {
    close_suite()
    printf "%d passed, %d failed, %d skipped\n", total - failed - skipped, failed + unsummed + stages, skipped + disabled
  }' "$@"
