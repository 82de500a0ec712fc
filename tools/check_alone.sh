#!/usr/bin/env bash
# Each source of src/ compiles on its own. The unity build (each target's
# sources as one) hides a file that uses what only another file of its
# batch includes; this checks the syntax of every .cpp of src/ alone, as
# many at once as there are processors, at the lowest priority: it runs
# beside the agents' sessions, which a loaded machine slows to their time
# limits, and takes what they leave. A header is checked through its
# .cpp, which includes it first (checked here too). Prints each file that
# fails, with the compiler's first lines, and exits 1; silent and 0 when
# every file stands alone.
#   check_alone.sh <c++ compiler> <generated headers folder> <source root> [flags...]
set -uo pipefail
cxx="$1" generated="$2" root="$3"
shift 3
cd "$root" || exit 1
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# A .cpp beside its header includes that header before anything else.
for file in $(find src -name '*.cpp' | sort); do
  header="${file%.cpp}.h"
  [ -f "$header" ] || continue
  first="$(grep -m1 '^#include' "$file")"
  [ "$first" = "#include \"${header#src/}\"" ] || echo "FAIL: $file does not include ${header#src/} first" >>"$out"
done
find src -name '*.cpp' -print0 | sort -z |
  nice -n 19 xargs -0 -n 1 -P "$(nproc 2>/dev/null || echo 2)" bash -c '
    file="${@: -1}"
    set -- "${@:1:$#-1}"
    "$@" "$file" >/dev/null 2>&1 || { echo "FAIL: $file does not compile on its own:"; "$@" "$file" 2>&1 | head -15; }
  ' bash "$cxx" -std=c++20 -fsyntax-only -Isrc "-I$generated" "$@" >>"$out"
[ -s "$out" ] || exit 0
cat "$out"
exit 1
