#!/usr/bin/env bash
# OpenCode (pinned in package.json; its Linux build run directly) with the
# plugin this project ships, copied into its global plugins folder as a user
# wiring it by hand would (brisel-bridge on PATH), on a temporary HOME with
# the stand-in app and a stand-in model on loopback (a provider of the
# user's config) that asks to run a shell command:
#   - `opencode mcp list` shows the server the plugin adds, connected;
#   - in `opencode run`, with "bash": "ask", permission.asked waits for the
#     app: the command runs when it answers allow and not when it answers
#     deny; with no app, OpenCode's own default holds (run rejects);
#   - the session's events reach the app with the source opencode.
#   opencode.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
opencode="$here/node_modules/opencode-linux-x64/bin/opencode"
if [ ! -x "$opencode" ]; then
  echo "OpenCode is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
export XDG_CONFIG_HOME="$HOME/.config" OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 \
  OPENCODE_DISABLE_SHARE=1 OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_DISABLE_DEFAULT_PLUGINS=1
start_model "touch $HOME/project/ran"
mkdir -p "$XDG_CONFIG_HOME/opencode/plugins"
cat >"$XDG_CONFIG_HOME/opencode/opencode.json" <<CONFIG
{
  "provider": {"fake": {"npm": "@ai-sdk/openai-compatible", "name": "Fake",
    "options": {"baseURL": "$model_url/v1", "apiKey": "not-a-key"}, "models": {"fake": {"name": "Fake"}}}},
  "model": "fake/fake",
  "permission": {"bash": "ask"}
}
CONFIG
cp "$src/packaging/opencode-plugin/brisel.js" "$XDG_CONFIG_HOME/opencode/plugins/"
ran="$HOME/project/ran"

echo "== OpenCode $("$opencode" --version 2>/dev/null | head -1)"
out="$(timeout 120 "$opencode" mcp list 2>&1)"
echo "$out" | grep -q "brisel.*connected" || { echo "$out"; fail "opencode mcp list: brisel not connected"; }
echo "the server the plugin adds: connected"

# run_session <what>: `opencode run` of a prompt whose bash command asks.
run_session() {
  rm -f "$ran"
  timeout 150 "$opencode" run "make a file" >"$work/opencode.out" 2>&1
}
for decision in allow deny; do
  start_app "--$decision"
  run_session
  expect_events "opencode run, the user clicks $decision" "$work/opencode.out" \
    "opencode permission.asked wait" "opencode permission.replied" "opencode session.idle"
  if [ "$decision" = allow ]; then
    [ -e "$ran" ] || { cat "$work/opencode.out"; fail "allowed in the notch, the command did not run"; }
  else
    [ ! -e "$ran" ] || { cat "$work/opencode.out"; fail "denied in the notch, the command ran"; }
  fi
done
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
run_session
[ ! -e "$ran" ] || { cat "$work/opencode.out"; fail "no app: the command ran"; }
grep -q "auto-rejecting" "$work/opencode.out" || { cat "$work/opencode.out"; fail "no app: OpenCode did not reject on its own"; }
echo "no app: opencode run rejected on its own, as without the notch"
echo "OpenCode checks passed"
