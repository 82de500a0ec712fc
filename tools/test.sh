#!/usr/bin/env bash
# Builds brisel-bridge and runs every test: the test suite on the release
# build, the same suite built with AddressSanitizer and UBSan, and each
# libFuzzer target for BRISEL_FUZZ_SECONDS (60) seconds.
set -euo pipefail
BRISEL_FOR=test
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"

LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT
run_ctest() {  # run_ctest <build dir> <parallel jobs>
  (cd "$1" && ctest --output-on-failure -j "$2") | tee -a "$LOG"
}

# The black-box tests mostly wait on processes and sockets, and two of them
# wait out the reply time-outs (45 and 60 seconds): run them side by side.
echo "== Test suite"
run_ctest "$BUILD_DIR" 8

if have_fuzzer; then
  echo "== Test suite with AddressSanitizer and UBSan"
  CXX=clang++ build_tree "$ROOT/build-sanitize" -DBRISEL_SANITIZE=ON
  run_ctest "$ROOT/build-sanitize" 8

  echo "== Fuzz targets, ${BRISEL_FUZZ_SECONDS:-60} s each"
  CXX=clang++ build_tree "$ROOT/build-fuzz" -DBRISEL_FUZZ=ON -DBRISEL_BUILD_TESTS=OFF \
    -DBRISEL_FUZZ_SECONDS="${BRISEL_FUZZ_SECONDS:-60}" -- --target fuzz_hook fuzz_reply fuzz_mcp
  run_ctest "$ROOT/build-fuzz" 2
  grep -hE '^Done [0-9]+ runs' "$ROOT/build-fuzz/Testing/Temporary/LastTest.log" |
    sed 's/^/   fuzz: /'
else
  echo "== clang with its sanitizer and libFuzzer runtimes is not available here:"
  echo "   the sanitizer suite and the fuzz targets are skipped."
fi

# One closing line for the whole run.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $(NF-4) }
     /\(Skipped\)$/ { skipped++ }
     END { printf "%d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$LOG"
