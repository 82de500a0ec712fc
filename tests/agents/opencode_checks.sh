# What the checks of OpenCode and of Kilo Code (built on it) share, sourced
# by each after harness.sh with $cli (its Linux build), $agent (its name and
# config folder), $title and $prefix (of its environment switches). On a
# temporary HOME with only what `brisel-setup install <agent>` wrote, the
# stand-in model as a provider of the user's config and "bash" set to ask,
# with loopback alone (see harness.sh):
#   - `<cli> mcp list` shows the server the plugin adds, connected;
#   - in `<cli> run`, permission.asked waits for the app: the command runs
#     when it answers allow and not when it answers deny; with no app the
#     agent's own default holds (run rejects) -- the deny and the no-app
#     sessions only where $every_session is set: elsewhere the same engine
#     and plugin take the same path as in OpenCode's check;
#   - in the interactive UI, on a pseudo-terminal, allow runs it;
#   - the session's events reach the app with the agent's source;
#   - uninstall leaves the config folder as it was.
source "$here/opencode_user.sh"
# listing <file>: the config folder's files and their sums; without_plugin
# <file>: the same without the plugin's line.
listing() { (cd "$config" && find . -path ./node_modules -prune -o -type f -print | sort | xargs md5sum) >"$1"; }
without_plugin() { grep -v ' \./plugins/brisel\.js$' "$1"; }
listing "$work/before"

echo "== $title $version${BRISEL_OFFLINE:+, in a network namespace with loopback alone}"
"$setup" install "$agent" --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install $agent"
listing "$work/installed"
[ -f "$config/plugins/brisel.js" ] && diff "$work/before" <(without_plugin "$work/installed") ||
  fail "brisel-setup install wrote more or less than the plugin into $config"
out="$(timeout 120 "$cli" mcp list 2>&1)"
echo "$out" | grep -q "brisel.*connected" || { echo "$out"; fail "$agent mcp list: brisel not connected"; }
echo "the server the plugin adds: connected"

# run_session: `<cli> run` of a prompt whose bash command asks.
run_session() {
  rm -f "$ran"
  timeout 150 "$cli" run "make a file" >"$work/$agent.out" 2>&1
}
decisions=allow
[ -z "${every_session:-}" ] || decisions="allow deny"
for decision in $decisions; do
  start_app "--$decision"
  run_session
  # Kilo's `run` may exit before its plugin gets session.idle, on a loaded
  # machine (OpenCode's has not been seen to).
  idle="$agent session.idle"
  [ "$agent" = kilo ] && idle="$idle?"
  expect_events "$agent run, the user clicks $decision" "$work/$agent.out" \
    "$agent permission.asked wait" "$agent permission.replied" "$idle"
  expect_ran "$decision" "$agent run" "$work/$agent.out"
done
if [ -n "${every_session:-}" ]; then
  kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
  run_session
  [ ! -e "$ran" ] || { cat "$work/$agent.out"; fail "no app: the command ran"; }
  grep -q "auto-reject" "$work/$agent.out" || { cat "$work/$agent.out"; fail "no app: $title did not reject on its own"; }
  echo "no app: $agent run rejected on its own, as without the notch"
fi

# The interactive UI, on util-linux's script(1) pseudo-terminal: it waits
# for an answer, so the plugin asks the notch in the background.
if script -qfec true /dev/null >/dev/null 2>&1; then
  start_app --allow
  rm -f "$ran"
  script -qfec "stty rows 40 cols 120; exec $(printf '%q ' "$cli" --prompt 'make a file')" /dev/null >"$work/$agent.tui" 2>&1 &
  tui=$!
  for _ in $(seq 900); do
    [ -e "$ran" ] && grep -q '"brisel_event":"session.idle"' "$work/app.log" && break
    sleep 0.1
  done
  kill "$tui" 2>/dev/null
  pkill -f "^$cli --prompt" 2>/dev/null
  wait "$tui" 2>/dev/null
  expect_events "$agent's interactive UI, the user clicks allow" "$work/$agent.tui" \
    "$agent permission.asked wait" "$agent permission.replied" "$agent session.idle"
  expect_ran allow "$agent's interactive UI" "$work/$agent.tui"
else
  echo "no util-linux script(1) here: the interactive session is skipped"
fi

# The agent keeps files of its own there too: uninstall takes the plugin
# alone.
listing "$work/used"
"$setup" uninstall "$agent" >/dev/null || fail "brisel-setup uninstall $agent"
listing "$work/after"
diff <(without_plugin "$work/used") "$work/after" || fail "uninstall did not take exactly the plugin from $config"
echo "install and uninstall: the plugin alone, in $config"
echo "$title checks passed"
