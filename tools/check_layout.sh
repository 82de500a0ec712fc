#!/usr/bin/env bash
# The include rules of src/ (CONTRIBUTING.md, "Layout"): each folder
# includes only itself and the folders listed for it, all below it, and no
# header includes itself through others. Prints each include that breaks a
# rule and exits 1; silent and 0 when every rule holds.
#   check_layout.sh [src folder]
set -uo pipefail
src="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
# folder: the folders it may include from, besides itself (lowest first)
rules='
io:
json: io
link: io json
hook/rules: io json link
hook: io json link hook/rules
mcp: io json link
bridge: io json link hook mcp
setup/edit: io json
setup/machine: io json link hook hook/rules
setup/agents: io json link hook hook/rules setup/edit setup/machine
setup/remote: io json link setup/edit setup/machine
setup: io json link hook hook/rules mcp setup/edit setup/machine setup/agents setup/remote
'
allowed() {  # allowed <folder> <included folder>
  [ "$1" = "$2" ] && return 0
  local line
  line="$(grep -E "^$1:" <<<"$rules")" || return 1
  [[ " ${line#*:} " == *" $2 "* ]]
}
status=0
edges="$(mktemp)"
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="$(dirname "$rel")"
  if ! grep -qE "^$folder:" <<<"$rules"; then
    echo "$rel: the folder $folder has no rule in tools/check_layout.sh"
    status=1
  fi
  while IFS= read -r included; do
    echo "$rel ${included}" >>"$edges"
    # Headers the build generates stand in the folder of their template.
    target="$(dirname "$included")"
    if ! allowed "$folder" "$target"; then
      echo "$rel: includes $included, but $folder may not include from $target"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) | sort)
# A header that reaches itself through others: tsort names the circle.
if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
  sed 's/^/circle: /' "$edges.err"
  status=1
fi
rm -f "$edges.err"
exit $status
