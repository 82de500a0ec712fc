#!/usr/bin/env bash
# Installs the agents' command-line tools pinned in package-lock.json, once
# for all the agents' checks, when one of them is missing. Never fails: a
# check whose tool could not be installed (no Node.js, no registry) skips.
here="$(cd "$(dirname "$0")" && pwd)"
missing=0
for tool in claude codex copilot gemini qwen droid opencode kilo cline codex-acp claude-agent-acp pi-acp; do
  [ -x "$here/node_modules/.bin/$tool" ] || missing=1
done
# Pi's two lines share the command's name: each is run by its own path.
for cli in @mariozechner/pi-coding-agent/dist/cli.js @earendil-works/pi-coding-agent/dist/bundle/cli.js; do
  [ -f "$here/node_modules/$cli" ] || missing=1
done
[ "$missing" = 0 ] && { echo "the agents' tools are installed"; exit 0; }
if ! command -v npm >/dev/null; then
  echo "Node.js is not installed: the agents' checks will be skipped."
  exit 0
fi
# `npm ci` refuses the lock file: one package lists optional dependencies that
# the registry does not have. `npm install` keeps to the lock all the same.
if (cd "$here" && npm install --no-save --no-audit --no-fund --loglevel=error); then
  echo "the agents' tools are installed"
else
  echo "the agents' tools could not be installed from the npm registry: their checks will be skipped."
fi
exit 0
