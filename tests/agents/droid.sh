#!/usr/bin/env bash
# Factory's Droid (pinned in package.json; its Linux build run directly)
# against what brisel-setup writes, on a temporary HOME with the stand-in
# app and a stand-in model on loopback (a custom model of the user's
# settings) that asks to run a shell command, with loopback alone (see
# harness.sh):
#   - `droid mcp list` shows the server brisel-setup registered, connected;
#   - in `droid exec` (no --auto: the autonomy is low), a command of medium
#     risk waits on PreToolUse for the app: it runs when the app answers
#     allow and not when it answers deny; with no app, Droid's own rule
#     holds (it refuses);
#   - a command of low risk runs on its own: the app is told, not asked;
#   - the session's events reach the app; uninstall gives the files back;
#   - the plugin, installed from packaging/droid-plugin as its own
#     marketplace, asks the same way (allowed), and doctor sees it doubled by a hand
#     install.
#   droid.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
droid="$here/node_modules/@factory/cli-linux-x64/bin/droid"
if [ ! -x "$droid" ]; then
  echo "Droid is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
start_model "touch $work/ran"
mkdir -p "$HOME/.factory"
# The user's settings: the stand-in model as a custom model.
cat >"$HOME/.factory/settings.json" <<SETTINGS
{
  "customModels": [
    {"model": "fake", "displayName": "Fake", "baseUrl": "$model_url/v1", "apiKey": "not-a-key",
     "provider": "generic-chat-completion-api"}
  ]
}
SETTINGS
cp "$HOME/.factory/settings.json" "$work/settings.before"

# session <risk> <what> <events...>: `droid exec` of a command of that risk;
# the app's events exactly as given.
session() {
  local risk="$1" what="$2"; shift 2
  rm -f "$work/ran"
  timeout 120 "$droid" exec -m custom:Fake-0 "make a file, risk=$risk" >"$work/droid.out" 2>&1
  expect_events "$what" "$work/droid.out" "$@"
}

echo "== Droid $("$droid" --version 2>/dev/null | head -1)${BRISEL_OFFLINE:+, in a network namespace with loopback alone}"
"$setup" install droid --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install droid"
out="$(timeout 120 "$droid" mcp list 2>&1)"
echo "$out" | grep -qE '^ +brisel +stdio +connected' || { echo "$out"; fail "droid mcp list: brisel not connected"; }
echo "the server brisel-setup registered: connected"

for decision in allow deny; do
  start_app "--$decision"
  session medium "a medium-risk command, the user clicks $decision" \
    "droid SessionStart" "droid PreToolUse wait" "droid Stop" "droid SessionEnd"
  expect_ran "$decision" "a medium-risk command" "$work/droid.out"
done
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
rm -f "$work/ran"
timeout 120 "$droid" exec -m custom:Fake-0 "make a file, risk=medium" >"$work/droid.out" 2>&1
expect_ran deny "no app: Droid's own rule" "$work/droid.out"
grep -q "insufficient permission" "$work/droid.out" || { cat "$work/droid.out"; fail "no app: Droid did not refuse on its own"; }
echo "no app: Droid refused on its own, as without the notch"

start_app --deny
session low "a low-risk command" "droid SessionStart" "droid PreToolUse" "droid Stop" "droid SessionEnd"
expect_ran allow "a low-risk command, run by Droid's own rule though the app would deny" "$work/droid.out"
echo "a low-risk command: Droid ran it on its own; the app was told, not asked"

"$setup" uninstall droid >/dev/null || fail "brisel-setup uninstall droid"
[ ! -e "$HOME/.factory/mcp.json" ] || fail "uninstall left ~/.factory/mcp.json"
same="$(node -e 'const f = (p) => JSON.stringify(JSON.parse(require("fs").readFileSync(p, "utf8")));
  console.log(f(process.argv[1]) === f(process.argv[2]))' "$work/settings.before" "$HOME/.factory/settings.json")"
[ "$same" = true ] || { cat "$HOME/.factory/settings.json"; fail "uninstall did not give ~/.factory/settings.json back"; }
echo "uninstall: the user's settings as they were, mcp.json gone"

# The plugin: its folder is its own marketplace (named after the folder).
cp -r "$src/packaging/droid-plugin" "$work/droid-plugin"
timeout 120 "$droid" plugin marketplace add "$work/droid-plugin" >/dev/null 2>&1 || fail "droid plugin marketplace add"
timeout 120 "$droid" plugin install brisel@droid-plugin >/dev/null 2>&1 || fail "droid plugin install"
out="$(timeout 120 "$droid" mcp list 2>&1)"
echo "$out" | grep -qE '^ +brisel +stdio +connected' || { echo "$out"; fail "the plugin's server: not connected"; }
# The plugin's hook runs the same command as brisel-setup's: allowed once
# shows it runs and answers (deny is the same path, shown above).
start_app --allow
session medium "the plugin, the user clicks allow" \
  "droid SessionStart" "droid PreToolUse wait" "droid Stop" "droid SessionEnd"
expect_ran allow "the plugin" "$work/droid.out"
"$setup" install droid --bridge "$work/bin/brisel-bridge" >/dev/null 2>&1 || fail "brisel-setup install droid beside the plugin"
"$setup" doctor droid >"$work/doctor.out" 2>&1
grep -q '^\[FAIL\] droid: .* are wired in ~/.factory/settings.json, plugin brisel@droid-plugin' "$work/doctor.out" ||
  { cat "$work/doctor.out"; fail "doctor does not see the events wired twice with the plugin"; }
echo "doctor: the events wired twice once brisel-setup wires them beside the plugin"
echo "Droid checks passed"
