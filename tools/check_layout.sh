#!/usr/bin/env bash
# The include rules of src/ (CONTRIBUTING.md, "Layout"): each folder
# includes only itself and the folders listed for it, all below it, and no
# header includes itself through others. Prints each include that breaks a
# rule and exits 1; silent and 0 when every rule holds.
#   check_layout.sh [src folder]
set -uo pipefail
src="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
# folder: the folders it may include from, besides itself (lowest first)
rules='io:
json: io
link: io json
hook/rules: io json link
hook: io json link hook/rules
mcp: io json link
acp: io json link
bridge: io json link hook mcp
setup/edit: io json
setup/machine: io json link hook hook/rules setup/edit
setup/agents: io json link hook hook/rules setup/edit setup/machine
setup/remote: io json link setup/edit setup/machine
setup/editors: io json link hook hook/rules setup/edit setup/machine setup/agents
setup: io json link hook hook/rules mcp setup/edit setup/machine setup/agents setup/editors setup/remote'
edges="$(mktemp)"
trap 'rm -f "$edges" "$edges.err"' EXIT
status=0
# One pass over every source: the rules first, then each include line.
cd "$src" || exit 1
find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) | sed 's|^\./||' | sort |
  xargs awk -v rules="$rules" -v edges="$edges" '
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        split(lines[i], parts, ":")
        known[parts[1]] = 1
        m = split(parts[2], below, " ")
        for (j = 1; j <= m; j++) may[parts[1], below[j]] = 1
      }
    }
    function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
    FNR == 1 && !(folder(FILENAME) in known) {
      print FILENAME ": the folder " folder(FILENAME) " has no rule in tools/check_layout.sh"; bad = 1
    }
    /^#include "/ {
      included = $2; gsub(/"/, "", included)
      print FILENAME " " included > edges
      from = folder(FILENAME); to = folder(included)
      if (from != to && !((from, to) in may)) {
        print FILENAME ": includes " included ", but " from " may not include from " to; bad = 1
      }
    }
    END { exit bad }' || status=1
# A header that reaches itself through others: tsort names the circle.
if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
  sed 's/^/circle: /' "$edges.err"
  status=1
fi
exit $status
