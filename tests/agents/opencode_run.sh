# What the checks of OpenCode and of Kilo (built on it) share, sourced by
# each after harness.sh with $cli (its Linux build), $agent (its name and
# config folder), $title and $prefix (of its environment switches); $only_allow
# keeps to the allowed session (Kilo: the engine is OpenCode's, and its
# sessions cost a minute of processor time together). The
# plugin this project ships is copied into the agent's global plugins folder
# as a user wiring it by hand would (brisel-bridge on PATH); the stand-in
# model is a provider of the user's config, and "bash" asks:
#   - `<cli> mcp list` shows the server the plugin adds, connected;
#   - in `<cli> run`, permission.asked waits for the app: the command runs
#     when it answers allow and not when it answers deny; with no app the
#     agent's own default holds (run rejects);
#   - the session's events reach the app with the agent's source.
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
if [ "$agent" = opencode ]; then
  version="$("$cli" --version 2>/dev/null | head -1)"
  printf '{"dependencies": {"@opencode-ai/plugin": "%s"}}\n' "$version" >"$XDG_CONFIG_HOME/$agent/package.json"
  printf '{"name": "opencode", "lockfileVersion": 3, "requires": true, "packages": {"": {"dependencies": {"@opencode-ai/plugin": "%s"}}}}\n' \
    "$version" >"$XDG_CONFIG_HOME/$agent/package-lock.json"
  mkdir -p "$XDG_CONFIG_HOME/$agent/node_modules"
fi
ran="$HOME/project/ran"

echo "== $title $("$cli" --version 2>/dev/null | head -1)"
if [ -z "${only_allow:-}" ]; then
  out="$(timeout 120 "$cli" mcp list 2>&1)"
  echo "$out" | grep -q "brisel.*connected" || { echo "$out"; fail "$agent mcp list: brisel not connected"; }
  echo "the server the plugin adds: connected"
fi

# run_session: `<cli> run` of a prompt whose bash command asks. Kilo's run
# exits 1 whenever OpenCode's own auto-rejection came up, answered or not.
run_session() {
  rm -f "$ran"
  timeout 150 "$cli" run "make a file" >"$work/$agent.out" 2>&1
}
decisions="allow deny"
[ -z "${only_allow:-}" ] || decisions=allow
for decision in $decisions; do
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
[ -z "${only_allow:-}" ] || { echo "$title checks passed"; exit 0; }
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
run_session
[ ! -e "$ran" ] || { cat "$work/$agent.out"; fail "no app: the command ran"; }
grep -q "auto-reject" "$work/$agent.out" || { cat "$work/$agent.out"; fail "no app: $title did not reject on its own"; }
echo "no app: $agent run rejected on its own, as without the notch"
echo "$title checks passed"
