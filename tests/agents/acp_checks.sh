# What the checks of the agents that speak the Agent Client Protocol share,
# sourced by each after harness.sh with $title, $source (the name
# brisel-setup passes with --source), the agent's command in the array
# $agent and $ran, the file its stand-in model's command makes. The test
# plays the editor (acp_editor.mjs) in front of brisel-acp in front of the
# agent, with the stand-in app:
#   - the notch allows first: the command runs, the app got the question
#     (the agent's own params, the session's cwd, the source) and the end
#     of the turn, and the editor's copy was withdrawn;
#   - the notch denies first: the command does not run;
#   - the editor allows first: the command runs, and the app's question is
#     withdrawn;
#   - session/cancel: the command does not run, the app's question is
#     withdrawn, the turn ends cancelled.
# The agent is wired through its own hooks or plugin too, as `brisel-setup
# install` leaves an agent it finds beside an editor: under brisel-acp they
# stand back, so the app is asked once, at once, and told the turn's end
# once.
acp="$(dirname "$bridge")/brisel-acp"
[ -x "$acp" ] || fail "no brisel-acp beside $bridge"
"$setup" install "$source" ${install_options:-} --bridge "$work/bin/brisel-bridge" >/dev/null 2>&1 ||
  fail "brisel-setup install $source ${install_options:-}"

# editor <scenario>: one session through brisel-acp; what the editor saw in
# $work/editor.out.
editor() {
  rm -f "$ran"
  timeout 170 node "$here/acp_editor.mjs" "$1" "$HOME/project" -- "$acp" --source "$source" -- "${agent[@]}" \
    >"$work/editor.out" 2>"$work/editor.err" || { cat "$work/editor.err" "$work/editor.out"; fail "$title, $1: the editor's session failed"; }
}
# seen <jq-like node expression on the editor's summary `s`>: its value.
seen() { node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(eval(process.argv[2]))' "$work/editor.out" "$1"; }
# questions_to_app: the question envelopes the app received.
questions_to_app() { grep -c '"wait":true' "$work/app.log"; }
withdrawn() { [ -s "$work/withdrawn" ] && wc -l <"$work/withdrawn" || echo 0; }

echo "== $title through brisel-acp${BRISEL_OFFLINE:+, in a network namespace with loopback alone}"
for decision in allow deny; do
  start_app "--$decision"
  editor notch
  [ "$(questions_to_app)" = 1 ] || { cat "$work/app.log"; fail "$title, the notch ${decision}s: the app got $(questions_to_app) questions"; }
  ends="$(grep -c '"brisel_event":"\(Stop\|AfterAgent\|session\.idle\)"' "$work/app.log")"
  [ "$ends" = 1 ] || { cat "$work/app.log"; fail "$title, the notch ${decision}s: the turn's end reached the app $ends times"; }
  [ "$(seen 's.askedAfterMs < 20000')" = true ] ||
    { cat "$work/editor.out"; fail "$title: the question reached the editor $(seen 's.askedAfterMs') ms after the prompt"; }
  grep -q "^{\"source\":\"$source\",\"wait\":true,\"payload\":{" "$work/app.log" || { cat "$work/app.log"; fail "$title: not the source $source"; }
  node -e '
    const [log, cwd] = process.argv.slice(1);
    const q = require("fs").readFileSync(log, "utf8").split("\n").filter((l) => l.includes("\"wait\":true")).map(JSON.parse)[0];
    const p = q.payload;
    if (p.brisel_event !== "PermissionRequest" || p.hook_event_name !== "PermissionRequest" || p.cwd !== cwd ||
        !Array.isArray(p.options) || !p.sessionId || !p.toolCall) { console.log(JSON.stringify(q)); process.exit(1); }' \
    "$work/app.log" "$HOME/project" || fail "$title: the question the app got is not the agent's, with the session's cwd"
  [ "$(seen 's.withdrawn.length')" = 1 ] || { cat "$work/editor.out"; fail "$title, the notch ${decision}s: the editor's copy was not withdrawn"; }
  if [ "$decision" = allow ]; then
    [ -e "$ran" ] || { cat "$work/editor.out"; fail "$title: allowed in the notch, the command did not run"; }
  else
    [ ! -e "$ran" ] || { cat "$work/editor.out"; fail "$title: denied in the notch, the command ran"; }
  fi
  grep -q "\"wait\":false,\"payload\":{.*\"brisel_event\":\"Stop\"" "$work/app.log" ||
    { cat "$work/app.log"; fail "$title: the end of the turn did not reach the app"; }
  echo "the notch answers ${decision} first: $(seen 's.questions[0].options.join(", ")'), in the editor $(seen 's.askedAfterMs') ms after the prompt; the turn ended $(seen 's.stopReason')"
  echo "the app got: $(node -e 'console.log(require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter(Boolean).map((l) => { try { const p = JSON.parse(l).payload; return p.brisel_event + (p.notification_type ? ":" + p.notification_type : ""); } catch { return "?"; } }).join(", "))' "$work/app.log")"
done

start_app --silent --withdrawn "$work/withdrawn"
editor allow
[ -e "$ran" ] || { cat "$work/editor.out"; fail "$title: allowed in the editor, the command did not run"; }
for _ in $(seq 100); do [ "$(withdrawn)" -ge 1 ] && break; sleep 0.05; done
[ "$(withdrawn)" = 1 ] || fail "$title: the editor answered first, the app's question was not withdrawn"
echo "the editor allows first: the command ran, the app's question was withdrawn"

start_app --silent --withdrawn "$work/withdrawn"
rm -f "$work/withdrawn"
editor cancel
[ ! -e "$ran" ] || { cat "$work/editor.out"; fail "$title: cancelled, the command ran"; }
[ "$(questions_to_app)" = 1 ] || { cat "$work/app.log"; fail "$title, session/cancel: the app got no question"; }
for _ in $(seq 100); do [ "$(withdrawn)" -ge 1 ] && break; sleep 0.05; done
[ "$(withdrawn)" = 1 ] || fail "$title: session/cancel did not withdraw the app's question"
echo "session/cancel: the command did not run, the app's question was withdrawn; the turn ended $(seen 's.stopReason')"

# The editors: what brisel-setup install writes for Zed and JetBrains IDEs,
# started as the editor starts it, carries a question to the app; uninstall
# takes the files away again.
if [ -n "${editors_check:-}" ]; then
  cp "$acp" "$work/bin/brisel-acp"
  for editor in zed jetbrains; do
    file="$HOME/.config/zed/settings.json"
    [ "$editor" = jetbrains ] && file="$HOME/.jetbrains/acp.json"
    PATH="$(dirname "${agent[0]}"):$PATH" "$setup" install "$editor" --bridge "$work/bin/brisel-bridge" >/dev/null ||
      fail "brisel-setup install $editor"
    # The entry install added for this agent: its command and arguments.
    mapfile -t entry < <(node -e '
      const [file, title] = process.argv.slice(1);
      const e = JSON.parse(require("fs").readFileSync(file, "utf8")).agent_servers[title + " (notch)"];
      for (const part of [e.command, ...e.args]) console.log(part);' "$file" "${title% *}")
    [ "${entry[0]:-}" = "$work/bin/brisel-acp" ] || { cat "$file"; fail "$editor: no entry of install's for $title"; }
    start_app --allow
    rm -f "$ran"
    timeout 170 node "$here/acp_editor.mjs" notch "$HOME/project" -- "${entry[@]}" >"$work/editor.out" 2>&1 ||
      { cat "$work/editor.out"; fail "$editor: the entry install wrote did not run"; }
    [ -e "$ran" ] && [ "$(questions_to_app)" = 1 ] || { cat "$work/editor.out" "$work/app.log"; fail "$editor: no question reached the app"; }
    "$setup" uninstall "$editor" >/dev/null || fail "brisel-setup uninstall $editor"
    [ ! -e "$file" ] || { cat "$file"; fail "$editor: uninstall left $file"; }
    echo "$editor: the entry install wrote carries the question to the app; uninstall removes the file it made"
  done
fi
