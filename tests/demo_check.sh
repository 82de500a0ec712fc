#!/usr/bin/env bash
# Runs the demo again and again against the built programs and checks that
# every run printed exactly what it should: no step may race its app.
#   demo_check.sh <build dir> [runs]
# $BRISEL_DEMO_RUNS, where set, stands for runs (the quick loop runs fewer).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs="${BRISEL_DEMO_RUNS:-${2:-20}}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for i in $(seq "$runs"); do
  BRISEL_DEMO_BUILD="$1" "$here/../tools/demo.sh" >"$out" 2>&1
  if ! diff -u "$here/demo.expected" "$out"; then
    echo "run $i of $runs differed" >&2
    exit 1
  fi
done
echo "$runs runs, each as expected"
