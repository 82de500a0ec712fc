#!/usr/bin/env bash
# Builds brisel-bridge and runs every test:
#   tools/test.sh          the test suite on the release build (the real
#                          agents included), the same suite built with
#                          AddressSanitizer and UBSan, each libFuzzer target
#                          for a quarter of a minute of a core, and the macOS cross-build
#                          with the release tarballs. What CI runs.
#   tools/test.sh --quick  the release build and its tests that need no
#                          network, no macOS compiler and no clang: the loop
#                          for a developer's edits, in two or three minutes.
# The closing line counts every test: "N passed, N failed, N skipped".
set -euo pipefail
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
BRISEL_FOR=test
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"

LOGS="$(mktemp -d)"
jobs_to_end=()
trap 'for pid in "${jobs_to_end[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$LOGS"' EXIT
# stage <title>: its heading, with the time since the start and, on Linux,
# the processor time the machine has spent since then.
busy() { awk '/^cpu /{ printf "%d", ($2 + $3 + $4 + $7 + $8 + $9) / 100; exit }' /proc/stat 2>/dev/null; }
busy_at_start="$(busy)"
stage() {
  local cpu=""
  [ -z "$busy_at_start" ] || cpu=", $(( $(busy) - busy_at_start )) s of processor time"
  echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s$cpu)"
}
# in_background <name> <command...>: starts it with its output in $LOGS/<name>.log
in_background() {
  local name="$1"; shift
  "$@" >"$LOGS/$name.log" 2>&1 &
  eval "pid_$name=$!"
  jobs_to_end+=("$!")
}
# finish <name>: waits for a background job; shows its output if it failed
finish() {
  local name="$1" pid
  eval "pid=\$pid_$name"
  if ! wait "$pid"; then
    cat "$LOGS/$name.log"
    echo "FAIL: $name" >&2
    return 1
  fi
}
# suite <build dir> <name> [ctest options...]: one test suite, its output kept
# for the closing line.
suite() {
  local dir="$1" name="$2"; shift 2
  (cd "$dir" && ctest --output-on-failure "$@") >"$LOGS/suite-$name.log" 2>&1
}
sums() {  # the closing line, from every suite's output
  cat "$LOGS"/suite-*.log | awk '
    /tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $(NF-4) }
    /\(Skipped\)$/ { skipped++ }
    END { printf "%d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }'
}

if [ "$quick" = 1 ]; then
  stage "Release build"
  build_tree "$BUILD_DIR" -DBRISEL_BUILD_TESTS=ON
  stage "Test suite without the network, the macOS build and clang"
  status=0
  suite "$BUILD_DIR" quick -j 12 -LE 'npm|macos' || status=$?
  cat "$LOGS/suite-quick.log"
  stage "Done"
  sums
  exit "$status"
fi

# What comes from the npm registry (the agents' tools, the MCP SDK, the
# macOS compiler) downloads while the compilers run. The macOS cross-build
# then soaks up whatever the other stages leave of the processors: it runs
# from the start at the lowest priority, and the release tarballs are
# checked from it at the end.
npm_tools() {
  "$ROOT/tests/agents/install.sh"
  "$ROOT/tests/sdk/install.sh" || echo "the MCP SDK could not be installed from the npm registry"
}
in_background npm npm_tools
# Linux's idle scheduling class gives it only what nothing else wants.
idle="nice -n 19"
command -v chrt >/dev/null && chrt --idle 0 true 2>/dev/null && idle="chrt --idle 0"
# Compiled and linked at -O0: the release tarballs' check below packs these
# builds (tools/release.sh builds -O3 ones when run by hand).
export BRISEL_MACOS_OPTIMIZE=-O0
in_background macos $idle "$ROOT/tools/macos/build.sh" "$ROOT/build-macos"

# Each fuzz target gets a quarter of a minute of a processor
# (BRISEL_FUZZ_SECONDS for more): all run at once, for as long as that takes
# on this machine's processors. The run is bound by processor time end to
# end, and the real agents' sessions take the rest.
fuzz_seconds=$(( ${BRISEL_FUZZ_SECONDS:-15} * 3 / (CORES < 3 ? CORES : 3) ))

stage "Release build (g++) and sanitizer build (clang), side by side"
in_background release build_tree "$BUILD_DIR" -DBRISEL_BUILD_TESTS=ON
# One clang tree for both the sanitizer suite and the fuzz targets: these
# imply the sanitizers, and the tests are built with them.
clang_tree() { CXX=clang++ build_tree "$@"; }
fuzz=0
if have_fuzzer; then
  fuzz=1
  in_background sanitize clang_tree "$ROOT/build-sanitize" -DBRISEL_FUZZ=ON -DBRISEL_BUILD_TESTS=ON \
    -DBRISEL_FUZZ_SECONDS="$fuzz_seconds"
fi
finish release
[ "$fuzz" = 0 ] || finish sanitize
finish npm
grep -h . "$LOGS/npm.log" | sed 's/^/   npm: /' || true

# The suites mostly wait on processes and sockets, and a few wait out the
# reply time-outs (45 and 60 seconds): they run side by side, each test
# beside many others.
status=0
if [ "$fuzz" = 1 ]; then
  stage "Test suite, and the same with AddressSanitizer and UBSan, side by side"
  suite "$ROOT/build-sanitize" sanitize -j 10 -E '^fuzz_' &
  sanitize_pid=$!
  suite "$BUILD_DIR" release -j 10 -LE macos || status=1
  wait "$sanitize_pid" || status=1
  echo "-- release build"
  cat "$LOGS/suite-release.log"
  echo "-- with AddressSanitizer and UBSan"
  cat "$LOGS/suite-sanitize.log"

  stage "Fuzz targets, ${fuzz_seconds} s each, side by side"
  suite "$ROOT/build-sanitize" fuzz -j 3 -R '^fuzz_' || status=1
  cat "$LOGS/suite-fuzz.log"
  grep -hE '^Done [0-9]+ runs' "$ROOT/build-sanitize/Testing/Temporary/LastTest.log" |
    sed 's/^/   fuzz: /'
else
  stage "Test suite"
  suite "$BUILD_DIR" release -j 10 -LE macos || status=1
  cat "$LOGS/suite-release.log"
  echo "== clang with its sanitizer and libFuzzer runtimes is not available here:"
  echo "   the sanitizer suite and the fuzz targets are skipped."
fi

stage "macOS cross-build and the release tarballs"
macos_status=0
wait "$pid_macos" || macos_status=$?
sed 's/^/   /' "$LOGS/macos.log"
if [ "$macos_status" != 0 ] && [ "$macos_status" != 77 ]; then
  echo "FAIL: the macOS cross-build" >&2
  status=1
fi
suite "$BUILD_DIR" macos -L macos || status=1
cat "$LOGS/suite-macos.log"

stage "Done"
sums
exit "$status"
