#!/usr/bin/env bash
# OpenCode (pinned in package.json, its Linux build) as `opencode acp`
# through brisel-acp, with the stand-in model as a provider of the user's
# config and "bash" set to ask, against the stand-in app, with loopback
# alone: see acp_checks.sh.
#   acp_opencode.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/opencode-linux-x64/bin/opencode"
if [ ! -x "$cli" ]; then
  echo "OpenCode is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
export XDG_CONFIG_HOME="$HOME/.config"
# No update checks, downloads or telemetry: the check runs offline.
for switch in DISABLE_AUTOUPDATE DISABLE_MODELS_FETCH DISABLE_SHARE DISABLE_LSP_DOWNLOAD DISABLE_DEFAULT_PLUGINS \
  TELEMETRY_DISABLED; do
  export "OPENCODE_$switch=1"
done
ran="$HOME/project/ran"
start_model "touch $ran"
config="$XDG_CONFIG_HOME/opencode"
mkdir -p "$config/node_modules"
cat >"$config/opencode.json" <<CONFIG
{
  "provider": {"fake": {"npm": "@ai-sdk/openai-compatible", "name": "Fake",
    "options": {"baseURL": "$model_url/v1", "apiKey": "not-a-key"}, "models": {"fake": {"name": "Fake"}}}},
  "model": "fake/fake",
  "permission": {"bash": "ask"}
}
CONFIG
# OpenCode installs its plugin package into the config folder before it
# loads plugins, and retries for minutes offline; a folder whose lock file
# lists it is left alone.
version="$("$cli" --version 2>/dev/null | head -1)"
printf '{"dependencies": {"@opencode-ai/plugin": "%s"}}\n' "$version" >"$config/package.json"
printf '{"name": "opencode", "lockfileVersion": 3, "requires": true, "packages": {"": {"dependencies": {"@opencode-ai/plugin": "%s"}}}}\n' \
  "$version" >"$config/package-lock.json"
title="OpenCode $version" source=opencode
agent=("$cli" acp)
source "$here/acp_checks.sh"
