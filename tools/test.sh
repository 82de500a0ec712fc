#!/usr/bin/env bash
# Builds brisel-bridge and runs every test:
#   tools/test.sh          the test suite on the release build (the real
#                          agents included), the same suite built with
#                          AddressSanitizer and UBSan, the fuzz corpus and
#                          regression files replayed through each libFuzzer
#                          target and each target for a quarter of a minute
#                          of a core, and the macOS cross-build (arm64, each
#                          product source compiled on its own) with the
#                          release tarballs. What CI runs.
#   tools/test.sh --quick  the release build and its tests that need no
#                          network, no macOS compiler and no clang: the loop
#                          for a developer's edits, in under two minutes.
# The closing line counts every test: "N passed, N failed, N skipped"
# (tools/closing_line.sh), a stage that failed without tests of its own (a
# build, the macOS cross-build) as one failure; the exit status is non-zero
# whenever it counts a failure.
set -euo pipefail
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

LOGS="$(mktemp -d)"
jobs_to_end=()
stages_failed=0 closed=0
# stage_failed <what>: a stage that failed without a CTest summary of its own.
stage_failed() { echo "FAIL: $*" >&2; stages_failed=$((stages_failed + 1)); }
# The closing line, from every suite's output and the failed stages; once.
closing_line() {
  closed=1
  "$HERE/closing_line.sh" "$stages_failed" "$LOGS"/suite-*.log 2>/dev/null ||
    "$HERE/closing_line.sh" "$stages_failed"
}
# Whatever ends the run early (a package that would not install, a step
# that failed under set -e) still ends it with a closing line that counts it.
at_exit() {
  local code=$?
  for pid in "${jobs_to_end[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$closed" = 0 ]; then
    echo "FAIL: the test command stopped before its end (status $code)" >&2
    stages_failed=$((stages_failed + 1))
    closing_line
  fi
  rm -rf "$LOGS"
  [ "$code" != 0 ] || [ "$stages_failed" = 0 ] || code=1
  exit "$code"
}
trap at_exit EXIT
shopt -s nullglob

BRISEL_FOR=test BRISEL_QUICK=$quick
source "$HERE/prepare.sh"

# stage <title>: its heading, with the time since the start and, on Linux,
# the processor time spent since then on the processors this run may use
# (all of the machine's, unless it was started under taskset).
busy() {
  local allowed
  allowed="$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status 2>/dev/null)" || return 0
  awk -v allowed="$allowed" '
    BEGIN { n = split(allowed, parts, ",")
            for (i = 1; i <= n; i++) { m = split(parts[i], r, "-"); if (m == 1) r[2] = r[1]
                                       for (c = r[1]; c <= r[2]; c++) mine["cpu" c] = 1 } }
    $1 in mine { sum += $2 + $3 + $4 + $7 + $8 + $9 }
    END { printf "%d", sum / 100 }' /proc/stat 2>/dev/null
}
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
    return 1
  fi
}
# suite <build dir> <name> [ctest options...]: one test suite, its output kept
# for the closing line.
suite() {
  local dir="$1" name="$2"; shift 2
  (cd "$dir" && ctest --output-on-failure "$@") >"$LOGS/suite-$name.log" 2>&1
}
# done_with <status>: the closing line, then the status (non-zero whenever a
# failure was counted).
done_with() {
  stage "Done"
  closing_line
  [ "$1" = 0 ] && [ "$stages_failed" = 0 ] && exit 0
  exit 1
}

# The two tests that wait out the bridge's reply time-outs (45 and 60
# seconds, label wait) are built first in each tree and run while the rest
# of it compiles: they only wait.
# build_rest <build dir>: what is left of a tree to build.
build_rest() { cmake --build "$1" -j "$CORES" >/dev/null; }
# waits_then_rest <tree> <build dir> <what it is>: once the tree's time-out
# tests are built (the job <tree>_waits), they run while the rest of the
# tree builds (the job <tree>); <tree>=0 when they could not be built.
waits=()
waits_then_rest() {
  local tree="$1" dir="$2"
  if finish "${tree}_waits"; then
    in_background "waits_$tree" suite "$dir" "wait-$tree" -j 2 -L wait
    waits+=("$tree")
    in_background "$tree" build_rest "$dir"
  else
    eval "$tree=0"
    stage_failed "the $3"
  fi
}
# waits_done: the time-out tests' suites begun with the builds, ended and
# shown; a failure sets status.
waits_done() {
  local tree
  for tree in "${waits[@]}"; do
    eval "wait \$pid_waits_$tree" || status=1
    echo "-- the time-out tests, $tree build"
    cat "$LOGS/suite-wait-$tree.log"
  done
  waits=()
}

if [ "$quick" = 1 ]; then
  # The SSH checks (label ssh: a real sshd on loopback) are left to the
  # full run.
  stage "Release build: the bridge and the tests that wait out its time-outs"
  status=0 release=1
  in_background release_waits build_tree "$BUILD_DIR" -DBRISEL_BUILD_TESTS=ON -- --target brisel_wait_tests
  waits_then_rest release "$BUILD_DIR" "release build"
  if [ "$release" = 1 ]; then
    stage "Release build: the rest, beside those tests"
    if finish release; then
      stage "Test suite without the network, the macOS build and clang"
      BRISEL_DEMO_RUNS=5 suite "$BUILD_DIR" quick -j 12 -LE 'npm|macos|wait|ssh' || status=1
    else
      stage_failed "the release build"
    fi
  fi
  waits_done
  cat "$LOGS"/suite-quick.log 2>/dev/null || true
  done_with "$status"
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
# For arm64 alone and at -O0, each source compiled on its own: that proves
# what compiles and links for macOS, and that each source includes what it
# uses, with libc++'s stricter headers. The release tarballs' check below
# packs this build; the second architecture, the universal executables and
# -O3 are tools/release.sh's (the release workflow runs it).
export BRISEL_MACOS_ARCHS=arm64 BRISEL_MACOS_OPTIMIZE=-O0 BRISEL_MACOS_ALONE=1
in_background macos $idle "$ROOT/tools/macos/build.sh" "$ROOT/build-macos"

# Each fuzz target gets a quarter of a minute of a processor
# (BRISEL_FUZZ_SECONDS for more): all run at once, for as long as that takes
# on this machine's processors. The run is bound by processor time end to
# end, and the real agents' sessions take the rest.
fuzz_targets=6  # hook, reply, mcp, acp, relay, editors
fuzz_seconds=$(( ${BRISEL_FUZZ_SECONDS:-15} * fuzz_targets / (CORES < fuzz_targets ? CORES : fuzz_targets) ))

stage "Release build (g++) and sanitizer build (clang), side by side: first the time-out tests, then the rest"
# One clang tree for both the sanitizer suite and the fuzz targets: these
# imply the sanitizers, and the tests are built with them.
clang_tree() { CXX=clang++ build_tree "$@"; }
fuzz=0
have_fuzzer && fuzz=1
release=1 sanitize=$fuzz
if [ "$fuzz" = 1 ]; then
  in_background sanitize_waits clang_tree "$ROOT/build-sanitize" -DBRISEL_FUZZ=ON -DBRISEL_BUILD_TESTS=ON \
    -DBRISEL_FUZZ_SECONDS="$fuzz_seconds" -- --target brisel_wait_tests
fi
in_background release_waits build_tree "$BUILD_DIR" -DBRISEL_BUILD_TESTS=ON -- --target brisel_wait_tests
waits_then_rest release "$BUILD_DIR" "release build"
if [ "$fuzz" = 1 ]; then waits_then_rest sanitize "$ROOT/build-sanitize" "sanitizer build"; fi
if [ "$release" = 1 ]; then finish release || { release=0; stage_failed "the release build"; }; fi
if [ "$sanitize" = 1 ]; then finish sanitize || { sanitize=0; stage_failed "the sanitizer build"; }; fi
finish npm || stage_failed "installing the agents' tools from the npm registry"
grep -h . "$LOGS/npm.log" | sed 's/^/   npm: /' || true

# The suites mostly wait on processes and sockets: they run side by side,
# each test beside many others, and the committed fuzz inputs are replayed
# through every fuzz target with them. The real agents' sessions come after,
# beside nothing but what runs at the lowest priority (the macOS build): a
# Node.js agent starved of the processors misses time limits of its own
# (Cline's plugin worker gives up importing a plugin after 8 s).
status=0
if [ "$fuzz" = 1 ] && [ "$sanitize" = 1 ]; then
  stage "Test suite, and the same with AddressSanitizer and UBSan with the fuzz inputs replayed, side by side"
  suite "$ROOT/build-sanitize" sanitize -j 10 -LE wait -E '^fuzz_[a-z]+$' &
  sanitize_pid=$!
  if [ "$release" = 1 ]; then suite "$BUILD_DIR" release -j 10 -LE 'macos|npm|wait' || status=1; fi
  wait "$sanitize_pid" || status=1
  if [ "$release" = 1 ]; then echo "-- release build"; cat "$LOGS/suite-release.log"; fi
  echo "-- with AddressSanitizer and UBSan"
  cat "$LOGS/suite-sanitize.log"
  waits_done

  if [ "$release" = 1 ]; then
    stage "The real agents' sessions, the macOS build at the lowest priority beside them"
    suite "$BUILD_DIR" agents -j 7 -L npm || status=1
    cat "$LOGS/suite-agents.log"
  fi

  stage "Each fuzz target ${fuzz_seconds} s, side by side"
  suite "$ROOT/build-sanitize" fuzz -j "$fuzz_targets" -R '^fuzz_[a-z]+$' || status=1
  cat "$LOGS/suite-fuzz.log"
  grep -hE '^Done [0-9]+ runs' "$ROOT/build-sanitize/Testing/Temporary/LastTest.log" |
    sed 's/^/   fuzz: /' || true
  for crash in "$ROOT"/build-sanitize/fuzz/crashes/*; do
    echo "   fuzz: a crashing input is kept in $crash: copy it into fuzz/regressions/<target>/ with the fix"
  done
elif [ "$release" = 1 ]; then
  stage "Test suite"
  suite "$BUILD_DIR" release -j 10 -LE 'macos|wait' || status=1
  cat "$LOGS/suite-release.log"
  waits_done
  if [ "$fuzz" = 0 ]; then
    echo "== clang with its sanitizer and libFuzzer runtimes is not available here:"
    echo "   the sanitizer suite and the fuzz targets are skipped."
  fi
fi

waits_done
stage "macOS cross-build and the release tarballs"
macos_status=0
wait "$pid_macos" || macos_status=$?
sed 's/^/   /' "$LOGS/macos.log"
if [ "$macos_status" = 77 ] && [ "$release" = 1 ]; then
  # No macOS compiler: that each source compiles on its own is checked
  # with this machine's.
  echo "   each source of src/ compiled on its own with this machine's c++ instead"
  "$HERE/check_alone.sh" "$ROOT" --compile c++ "$BUILD_DIR/generated" -DBRISEL_VERSION=\"0\" ||
    stage_failed "a source that does not compile on its own"
elif [ "$macos_status" != 0 ]; then
  stage_failed "the macOS cross-build"
fi
if [ "$release" = 1 ]; then
  suite "$BUILD_DIR" macos -L macos || status=1
  cat "$LOGS/suite-macos.log"
fi

done_with "$status"
