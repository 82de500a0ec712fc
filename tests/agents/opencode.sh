#!/usr/bin/env bash
# OpenCode (pinned in package.json; its Linux build run directly) with the
# plugin this project ships, copied into its global plugins folder as a user
# wiring it by hand would (brisel-bridge on PATH), on a temporary HOME with
# the stand-in app and a stand-in model on loopback (a provider of the
# user's config) that asks to run a shell command, "bash" set to ask:
#   - `opencode mcp list` shows the server the plugin adds, connected;
#   - in `opencode run`, permission.asked waits for the app: the command
#     runs when it answers allow and not when it answers deny; with no app,
#     OpenCode's own default holds (run rejects);
#   - the session's events reach the app with the source opencode.
#   opencode.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/opencode-linux-x64/bin/opencode" agent=opencode title=OpenCode prefix=OPENCODE
if [ ! -x "$cli" ]; then
  echo "$title is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
export XDG_CONFIG_HOME="$HOME/.config"
# No update checks, downloads or telemetry: the checks run offline.
for switch in DISABLE_AUTOUPDATE DISABLE_MODELS_FETCH DISABLE_SHARE DISABLE_LSP_DOWNLOAD DISABLE_DEFAULT_PLUGINS \
  TELEMETRY_DISABLED; do
  export "${prefix}_$switch=1"
done
start_model "touch $HOME/project/ran"
mkdir -p "$XDG_CONFIG_HOME/$agent/plugins"
cat >"$XDG_CONFIG_HOME/$agent/$agent.json" <<CONFIG
{
  "provider": {"fake": {"npm": "@ai-sdk/openai-compatible", "name": "Fake",
    "options": {"baseURL": "$model_url/v1", "apiKey": "not-a-key"}, "models": {"fake": {"name": "Fake"}}}},
  "model": "fake/fake",
  "permission": {"bash": "ask"}
}
CONFIG
cp "$src/packaging/opencode-plugin/brisel.js" "$XDG_CONFIG_HOME/$agent/plugins/"
# OpenCode installs its plugin package into each config folder before it
# loads plugins, and retries for minutes where the registry is slow or out
# of reach; a folder whose lock file lists it is left alone.
version="$("$cli" --version 2>/dev/null | head -1)"
printf '{"dependencies": {"@opencode-ai/plugin": "%s"}}\n' "$version" >"$XDG_CONFIG_HOME/$agent/package.json"
printf '{"name": "opencode", "lockfileVersion": 3, "requires": true, "packages": {"": {"dependencies": {"@opencode-ai/plugin": "%s"}}}}\n' \
  "$version" >"$XDG_CONFIG_HOME/$agent/package-lock.json"
mkdir -p "$XDG_CONFIG_HOME/$agent/node_modules"
ran="$HOME/project/ran"

echo "== $title $("$cli" --version 2>/dev/null | head -1)"
out="$(timeout 120 "$cli" mcp list 2>&1)"
echo "$out" | grep -q "brisel.*connected" || { echo "$out"; fail "$agent mcp list: brisel not connected"; }
echo "the server the plugin adds: connected"

# run_session: `opencode run` of a prompt whose bash command asks.
run_session() {
  rm -f "$ran"
  timeout 150 "$cli" run "make a file" >"$work/$agent.out" 2>&1
}
for decision in allow deny; do
  start_app "--$decision"
  run_session
  expect_events "$agent run, the user clicks $decision" "$work/$agent.out" \
    "$agent permission.asked wait" "$agent permission.replied" "$agent session.idle"
  if [ "$decision" = allow ]; then
    [ -e "$ran" ] || { cat "$work/$agent.out"; fail "allowed in the notch, the command did not run"; }
  else
    [ ! -e "$ran" ] || { cat "$work/$agent.out"; fail "denied in the notch, the command ran"; }
  fi
done
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
run_session
[ ! -e "$ran" ] || { cat "$work/$agent.out"; fail "no app: the command ran"; }
grep -q "auto-reject" "$work/$agent.out" || { cat "$work/$agent.out"; fail "no app: $title did not reject on its own"; }
echo "no app: $agent run rejected on its own, as without the notch"
echo "$title checks passed"
