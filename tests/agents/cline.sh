#!/usr/bin/env bash
# Cline's CLI (its Linux build, pinned in package.json, run directly)
# against what brisel-setup writes, on a temporary HOME with the stand-in
# app and a stand-in model on loopback (the user's openai-compatible
# provider, as `cline auth` saves it) that reads a file, then runs a shell
# command, with loopback alone (see harness.sh):
#   - the MCP server brisel-setup registered offers brisel_notify and
#     brisel_ask to the model;
#   - with auto-approve off (--auto-approve false on the command line, or
#     "toolAutoApprove": false saved), the command waits on the PreToolUse
#     hook file for the app, and the plugin hands the answer to Cline: it
#     runs when the app answers allow, four seconds later (past the three
#     Cline gives a plugin's hook), and not when it answers deny; the read
#     before it only tells the app; with no app, Cline's own rule holds (no
#     terminal to ask: refused);
#   - with auto-approve on (Cline's default) the app is told, not asked;
#   - the hook files' session events reach the app; uninstall takes back
#     what install wrote.
# A run leaves Cline's hub daemon behind, and later runs are hosted there:
# the first run (fresh HOME, no hub yet) is hosted by the cline process
# itself, whose command line the bridge reads; the later ones, wherever
# Cline hosts them, go by the saved setting. The daemon is ended at the end,
# by the process id its discovery record gives.
#   cline.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cline="$here/node_modules/@cline/cli-linux-x64/bin/cline"
if [ ! -x "$cline" ]; then
  echo "Cline is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
start_model "touch $work/ran" "$work/tools"
hub="$HOME/.cline/data/locks/hub/production.json"
end_hub() {
  local pid
  pid="$(node -e 'try { console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid || "") } catch {}' "$hub")"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || return 0
  # Gone before its folder is removed: it writes there on its way out.
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
trap 'end_hub; cleanup' EXIT

# session <what> <prompt> <cline options...> -- <events...>: one headless
# run; the app's events exactly as given.
session() {
  local what="$1" prompt="$2"; shift 2
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  rm -f "$work/ran"
  timeout 120 "$cline" --json "${options[@]}" "$prompt" >"$work/cline.out" 2>&1
  # On a heavily loaded machine Cline's plugin worker may give up importing
  # a plugin (any plugin) after 8 s, and says so: that run proves nothing of
  # ours, and runs again once, hosted as it was (the hub that run left
  # behind ended first: a run it hosts would not carry this run's flags).
  if grep -q 'failed during import: plugin-worker call timed out' "$work/cline.out"; then
    echo "$what: Cline's plugin worker timed out importing the plugin (the machine is loaded): run again"
    if [ "$first_run" = 1 ]; then
      end_hub
      sleep 1
    fi
    skip_events
    rm -f "$work/ran"
    timeout 120 "$cline" --json "${options[@]}" "$prompt" >"$work/cline.out" 2>&1
  fi
  first_run=0
  expect_events "$what" "$work/cline.out" "$@"
}
first_run=1  # no hub yet: the first run hosts itself

echo "== Cline $("$cline" --version 2>/dev/null | head -1)${BRISEL_OFFLINE:+, in a network namespace with loopback alone}"
"$setup" install cline --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install cline"
timeout 60 "$cline" auth -p openai-compatible -k not-a-key -m fake -b "$model_url/v1" >/dev/null 2>&1 ||
  fail "cline auth"

start_app --allow --think 4
session "auto-approve off on the command line, the user clicks allow after 4 s" "read first, then make a file" \
  --auto-approve false -- \
  "cline TaskStart" "cline PreToolUse" "cline PreToolUse wait" "cline TaskComplete"
expect_ran allow "auto-approve off" "$work/cline.out"
grep -q '"brisel__brisel_notify"' "$work/tools" && grep -q '"brisel__brisel_ask"' "$work/tools" ||
  { cat "$work/tools"; fail "the MCP server's tools were not offered to the model"; }
echo "the MCP server brisel-setup registered: brisel_notify and brisel_ask offered"

# Saved off: Cline asks, so the notch does. Its TaskStart and PreToolUse
# hook processes may run at once, and reach the app in either order.
echo '{"toolAutoApprove": false}' >"$HOME/.cline/data/settings/global-settings.json"
start_app --deny
session "auto-approve saved off, the user clicks deny" "make a file" -- \
  "cline TaskStart|cline PreToolUse wait" "cline TaskComplete"
expect_ran deny "auto-approve saved off" "$work/cline.out"
grep -q "Negato dall'isola di Brisel" "$work/cline.out" || { cat "$work/cline.out"; fail "deny: no reason given to Cline"; }

kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
rm -f "$work/ran"
timeout 120 "$cline" --json "make a file" >"$work/cline.out" 2>&1
expect_ran deny "no app: Cline's own rule" "$work/cline.out"
# Its words differ with the host: its own process, or the hub.
grep -qE "requires approval in a TTY session|Tool approval requires an interactive session" "$work/cline.out" ||
  { cat "$work/cline.out"; fail "no app: Cline did not refuse on its own"; }
echo "no app: Cline refused on its own, as without the notch"

# On (Cline's default): it asks nobody, so neither does the notch.
rm "$HOME/.cline/data/settings/global-settings.json"
start_app --deny
# (Only an unattended run, "yolo", tells UserPromptSubmit.)
session "auto-approve on" "make a file" -- \
  "cline TaskStart|cline UserPromptSubmit" "cline PreToolUse" "cline PreToolUse" "cline TaskComplete"
expect_ran allow "auto-approve on, run by Cline's own rule though the app would deny" "$work/cline.out"
echo "auto-approve on: Cline ran the command on its own; the app was told, not asked"

"$setup" uninstall cline >/dev/null || fail "brisel-setup uninstall cline"
for file in plugins/brisel.js hooks/PreToolUse hooks/TaskStart hooks/TaskComplete data/settings/cline_mcp_settings.json; do
  [ ! -e "$HOME/.cline/$file" ] || fail "uninstall left ~/.cline/$file"
done
grep -q '"openai-compatible"' "$HOME/.cline/data/settings/providers.json" || fail "uninstall lost the provider"
echo "uninstall: the plugin, the hook files and the MCP settings gone, the provider kept"
echo "Cline checks passed"
