#!/usr/bin/env bash
# GitHub Copilot CLI (pinned in package.json) against what brisel-setup
# writes and the plugin this project ships, on a temporary HOME with the
# stand-in app, and a stand-in model on loopback that asks to run a shell
# command:
#   - `copilot mcp get brisel` reads the server brisel-setup registered;
#   - a headless session delivers its events to the app, waits on
#     permissionRequest, runs the command when the app answers allow and
#     does not when it answers deny (with no allow-all flag);
#   - the plugin, installed from the repository's marketplace, does the
#     same (allowed: its hooks run brisel-setup's command), and doctor sees
#     it.
#   copilot.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
need_tools copilot
copilot="$tools/copilot"
start_model "touch $work/ran"
export COPILOT_PROVIDER_BASE_URL="$model_url" COPILOT_PROVIDER_API_KEY=not-a-key COPILOT_MODEL=fake COPILOT_OFFLINE=true
unset GH_TOKEN GITHUB_TOKEN COPILOT_GITHUB_TOKEN

# session <decision> <what>: a headless session whose shell command the app
# allows or denies; checks the events and whether the command ran.
session() {
  local decision="$1" what="$2"
  start_app "--$decision"
  rm -f "$work/ran"
  timeout 120 "$copilot" -p "make a file" >"$work/copilot.out" 2>&1
  expect_events "$what, the user clicks $decision" "$work/copilot.out" \
    "copilot sessionStart" "copilot userPromptSubmitted" "copilot permissionRequest wait" \
    "copilot agentStop|copilot sessionEnd"
  expect_ran "$decision" "$what" "$work/copilot.out"
}

echo "== Copilot CLI $("$copilot" --version | head -1)"
"$setup" install copilot --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install copilot"
expect_lines "the server brisel-setup registered" "$("$copilot" mcp get brisel 2>&1)" \
  "  Command: $work/bin/brisel-bridge mcp copilot" "  Timeout: 90000ms"
echo "the server brisel-setup registered: read with a 90-second time-out"
session allow "a session with brisel-setup's hooks"
session deny "a session with brisel-setup's hooks"
"$setup" uninstall copilot >/dev/null || fail "brisel-setup uninstall copilot"

"$copilot" plugin marketplace add "$src" >/dev/null 2>&1 || fail "copilot plugin marketplace add"
"$copilot" plugin install brisel@brisel >/dev/null 2>&1 || fail "copilot plugin install"
expect_lines "the plugin's server" "$("$copilot" mcp get brisel 2>&1)" \
  "  Command: brisel-bridge mcp copilot" "  Timeout: 90000ms"
echo "the plugin: installed from the marketplace, its MCP server read"
# The plugin's hooks run the same command as brisel-setup's: allowed once
# shows they run and answer (deny is the same path, shown above).
session allow "a session with the plugin"
"$setup" doctor copilot >"$work/doctor.out" 2>&1
grep -q 'copilot: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH' "$work/doctor.out" ||
  { cat "$work/doctor.out"; fail "doctor does not see Copilot CLI's plugin"; }
echo "Copilot CLI checks passed"
