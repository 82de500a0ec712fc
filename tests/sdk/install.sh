#!/usr/bin/env bash
# Installs the MCP SDK pinned in package-lock.json when it is missing; exits
# non-zero when it cannot (no npm, no registry). Used by run.sh, and by
# tools/test.sh to download it while the compilers run.
here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/node_modules/@modelcontextprotocol/sdk" ] && exit 0
command -v npm >/dev/null && (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
