#!/usr/bin/env bash
# brisel-setup remote add and remove on the Mac, against a real sshd: the
# block in ~/.ssh/config, the private folder on the remote, hook verdicts
# and MCP answers through the forward, the relay that keeps the terminal
# clean while the app is not running, and the refusals that write nothing.
#   forward.sh <brisel-bridge> <brisel-setup> <brisel-fake-app>
source "$(dirname "$0")/harness.sh"

start_sshd
write_user_config
cp "$mac_home/.ssh/config" "$work/config.before"
setup="$work/bin/brisel-setup"

# --dry-run: the diff, and nothing changed here or there.
as_mac brisel-setup remote add devbox --dry-run >"$work/out" 2>&1 || { cat "$work/out"; fail "dry run"; }
grep -qxF '+    RemoteForward "'"$socket"'" "%d/Library/Application Support/Brisel/agents.sock"' "$work/out" ||
  { cat "$work/out"; fail "the dry run shows no forward"; }
cmp -s "$work/config.before" "$mac_home/.ssh/config" || fail "the dry run changed ~/.ssh/config"
[ ! -e "$socket_dir" ] || fail "the dry run made the folder on the remote"
echo "dry run: the diff, nothing written"

# add: the user's file byte for byte, then the block; the folder there 0700.
as_mac brisel-setup remote add devbox >"$work/out" 2>&1 || { cat "$work/out"; fail "remote add"; }
{
  cat "$work/config.before"
  cat <<BLOCK

# >>> brisel-setup remote devbox >>>
# Agents on devbox reach the notch through this forward of the app's socket.
# Written by brisel-setup remote add; brisel-setup remote remove devbox takes it out.
Match originalhost devbox exec "'$setup' remote clean devbox"
Host devbox
    RemoteForward "$socket" "%d/Library/Application Support/Brisel/agents.sock"
    ServerAliveInterval 15
    ServerAliveCountMax 3
Match all
# <<< brisel-setup remote devbox <<<
BLOCK
} >"$work/config.expected"
diff -u "$work/config.expected" "$mac_home/.ssh/config" || fail "remote add wrote another ~/.ssh/config"
[ "$(stat -c %a "$mac_home/.ssh/config")" = 600 ] || fail "~/.ssh/config is no longer 0600"
[ "$(stat -c '%a %U' "$socket_dir")" = "700 $remote" ] || fail "the folder on the remote: $(stat -c '%a %U' "$socket_dir")"
cmp -s "$work/config.before" "$mac_home/.ssh/config.brisel-backup" || fail "no backup of the user's file"
grep -qF "devbox: $remote_home/Library/Application Support/Brisel there is ready (mode 0700)" "$work/out" ||
  { cat "$work/out"; fail "remote add does not say the folder is ready"; }
echo "remote add: the user's file kept, the block after it, the folder there 0700"

# ssh itself reads both the user's settings and the forward.
as_mac ssh -G devbox >"$work/out" 2>&1 || { cat "$work/out"; fail "ssh -G"; }
for line in "port $port" "addkeystoagent false" "serveraliveinterval 15" \
  "remoteforward $socket $mac_home/Library/Application Support/Brisel/agents.sock"; do
  grep -qxF "$line" "$work/out" || { cat "$work/out"; fail "ssh -G devbox has no line \"$line\""; }
done
echo "ssh -G: the user's settings and the forward"

# Again: nothing changes; status lists the host.
as_mac brisel-setup remote add devbox >"$work/out" 2>&1 || { cat "$work/out"; fail "remote add again"; }
grep -qxF "devbox: already wired in ~/.ssh/config" "$work/out" || { cat "$work/out"; fail "not idempotent"; }
diff -u "$work/config.expected" "$mac_home/.ssh/config" || fail "remote add again changed the file"
as_mac brisel-setup remote >"$work/out" 2>&1
[ "$(cat "$work/out")" = "devbox: $socket there, forwarded to ~/Library/Application Support/Brisel/agents.sock here; stale sockets there removed before each connection" ] ||
  { cat "$work/out"; fail "remote status"; }
echo "remote add again: unchanged; status lists devbox"

# The agent's events through the forward: allow, deny, and brisel_ask.
start_app --allow
ask "allow through the forward" "$allowed"
grep -q '^{"source":"claude","wait":true,.*"brisel_event":"PermissionRequest"' "$work/run/app.log" ||
  { cat "$work/run/app.log"; fail "the app did not get the question"; }
start_app --deny
ask "deny through the forward" "$denied"
start_app --decision "Sì, procedi"
mcp_in='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brisel_ask","arguments":{"question":"Deploy?","options":["Sì, procedi","No"]}}}'
out="$(printf '%s\n' "$mcp_in" | as_mac ssh devbox "$work/bin/brisel-bridge" mcp claude 2>"$work/run/ssh.err" | tail -n 1)"
[ "$out" = '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"L'"'"'utente ha scelto: Sì, procedi","type":"text"}],"isError":false}}' ] ||
  { cat "$work/run/ssh.err"; fail "brisel_ask through the forward: $out"; }
echo "brisel_ask through the forward: the user's choice came back"

# The app not running: no verdict, so the agent asks in the terminal; ssh
# itself complains there, unless the relay listens on the Mac.
stop_app
out="$(printf '%s' "$permission" | as_mac ssh devbox "$work/bin/brisel-bridge" claude PermissionRequest 2>"$work/run/ssh.err")"
[ -z "$out" ] || fail "no app, yet a verdict: $out"
grep -q "^connect to .* port -2 failed" "$work/run/ssh.err" || { cat "$work/run/ssh.err"; fail "no app: ssh printed no complaint"; }
echo "no app, no relay: no verdict; ssh prints \"$(head -n 1 "$work/run/ssh.err")\""

if command -v node >/dev/null; then
  # The relay, started for each connection as launchd starts it on a Mac.
  bg_as_mac node "$work/bin/inetd.mjs" "$mac_home/Library/Application Support/Brisel/relay.sock" \
    "$work/bin/brisel-setup" remote relay >"$work/run/inetd.log" 2>&1 &
  session_pid=$!
  for _ in $(seq 300); do [ -S "$mac_home/Library/Application Support/Brisel/relay.sock" ] && break; sleep 0.01; done
  as_mac brisel-setup remote add devbox >"$work/out" 2>&1 || { cat "$work/out"; fail "remote add with the relay"; }
  grep -qF '    RemoteForward "'"$socket"'" "%d/Library/Application Support/Brisel/relay.sock"' "$mac_home/.ssh/config" ||
    { cat "$mac_home/.ssh/config"; fail "the forward does not reach the relay"; }
  ask "no app, the relay listening" ""
  start_app --allow
  ask "allow through the relay" "$allowed"
  [ "$(grep -c . "$work/run/app.log")" = 1 ] || { cat "$work/run/app.log"; fail "the app got other connections"; }
  kill "$session_pid"; wait "$session_pid" 2>/dev/null; session_pid=""
  as_mac brisel-setup remote add devbox >/dev/null 2>&1 || fail "remote add without the relay"
else
  echo "no Node.js: the relay's check skipped"
fi

# remove: the file as it was before add.
as_mac brisel-setup remote remove devbox >"$work/out" 2>&1 || { cat "$work/out"; fail "remote remove"; }
cmp -s "$work/config.before" "$mac_home/.ssh/config" || { diff -u "$work/config.before" "$mac_home/.ssh/config"; fail "remote remove left a change"; }
as_mac brisel-setup remote remove devbox >"$work/out" 2>&1
grep -qxF "devbox: nothing to remove" "$work/out" || { cat "$work/out"; fail "remove again"; }
echo "remote remove: ~/.ssh/config byte for byte as before"

# Refusals write nothing: an unknown host, a failed login, a remote socket
# path too long to bind.
refused() {  # refused <what> <expected message part> <target>
  rm -rf "$remote_home/Library"
  as_mac brisel-setup remote add "$3" >"$work/out" 2>&1
  local status=$?
  [ "$status" = 1 ] || { cat "$work/out"; fail "$1: exit status $status"; }
  grep -qF -- "$2" "$work/out" || { cat "$work/out"; fail "$1: no \"$2\""; }
  cmp -s "$work/config.before" "$mac_home/.ssh/config" || fail "$1: ~/.ssh/config changed"
  [ ! -e "$remote_home/Library" ] || fail "$1: a folder was made on the remote"
  echo "$1: refused, nothing written ($(grep -m1 '^brisel-setup:' "$work/out"))"
}
refused "unknown host" "nothing was written" nosuchhost.invalid
mv "$work/keys/$remote" "$work/key.off"
refused "login fails" "ssh devbox failed (exit status 255); nothing was written" devbox
mv "$work/key.off" "$work/keys/$remote"
long="$work/"  # 57 bytes, so that the socket path has 104
while [ ${#long} -lt 57 ]; do long="${long}x"; done
mkdir -p "$long" && chown "$remote:" "$long"
retry usermod -d "$long" "$remote"
refused "socket path too long" "has 104 bytes, more than 103" devbox
[ ! -e "$long/Library" ] || fail "socket path too long: a folder was made on the remote"
retry usermod -d "$remote_home" "$remote"
