#!/usr/bin/env bash
# Each source of src/ stands on its own:
#   check_alone.sh <source root>
#       each .cpp beside a header includes that header before anything
#       else, so that the header is compiled alone through it; a quick scan
#   check_alone.sh <source root> --compile <c++ compiler> <generated headers folder> [flags...]
#       also the syntax of every .cpp of src/ checked alone, as many at once
#       as there are processors
# The unity build (each target's sources as one) hides a file that uses what
# only another file of its batch includes. The test command's macOS build
# compiles each source on its own against libc++, which pulls in fewer
# headers than libstdc++: the stricter proof. Where that build cannot run,
# the test command compiles them here with --compile.
# Prints each file that fails, with the compiler's first lines, and exits 1;
# silent and 0 when every file stands alone.
set -uo pipefail
root="$1"
shift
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
if [ "${1:-}" = --compile ]; then
  cxx="$2" generated="$3"
  shift 3
  find src -name '*.cpp' -print0 | sort -z |
    xargs -0 -n 1 -P "$(nproc 2>/dev/null || echo 2)" bash -c '
      file="${@: -1}"
      set -- "${@:1:$#-1}"
      "$@" "$file" >/dev/null 2>&1 || { echo "FAIL: $file does not compile on its own:"; "$@" "$file" 2>&1 | head -15; }
    ' bash "$cxx" -std=c++20 -fsyntax-only -Isrc "-I$generated" "$@" >>"$out"
fi
[ -s "$out" ] || exit 0
cat "$out"
exit 1
