#!/usr/bin/env bash
# Runs the MCP SDK conformance test; exits 77 (skipped) without Node.js.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js is not installed: the MCP SDK conformance test is skipped."
  exit 77
fi
"$here/install.sh" || exit 1
export BRISEL_BRIDGE="$1" BRISEL_FAKE_APP="$2"
exec node --test "$here/conformance.test.mjs"
