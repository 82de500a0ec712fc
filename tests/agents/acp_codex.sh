#!/usr/bin/env bash
# codex-acp (pinned in package.json: its native Linux binary, not the npm
# launcher, which does not pass signals on) through brisel-acp, with the
# stand-in model speaking the Responses API as a provider of the user's
# config.toml and every command not known safe asked about, against the
# stand-in app, with loopback alone: see acp_checks.sh.
#   acp_codex.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/@zed-industries/codex-acp-linux-x64/bin/codex-acp"
if [ ! -x "$cli" ]; then
  echo "codex-acp is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
ran="$work/ran"
start_model "touch $ran"
unset OPENAI_API_KEY OPENAI_BASE_URL
export FAKE_API_KEY=not-a-key
cat >"$CODEX_HOME/config.toml" <<CONFIG
model = "fake"
model_provider = "fake"
approval_policy = "untrusted"
sandbox_mode = "danger-full-access"

[model_providers.fake]
name = "Fake"
base_url = "$model_url/v1"
wire_api = "responses"
env_key = "FAKE_API_KEY"
CONFIG
title="codex-acp $(node -p 'require(process.argv[1]).version' "$here/node_modules/@zed-industries/codex-acp/package.json")" source=codex
agent=("$cli")
source "$here/acp_checks.sh"
