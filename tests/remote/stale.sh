#!/usr/bin/env bash
# A connection to the remote that ends badly (the ssh client killed) leaves
# the forward's socket file there, and the next forward cannot bind it: the
# notch would stay dark. Each way out, with a real sshd: the clean step that
# remote add writes, and the server's own StreamLocalBindUnlink.
#   stale.sh <brisel-bridge> <brisel-setup> <brisel-fake-app>
source "$(dirname "$0")/harness.sh"

# drop_connection: a session that holds the forward, killed with SIGKILL;
# its socket stays behind on the remote.
drop_connection() {
  bg_as_mac ssh -N devbox 2>"$work/run/session.err" &
  session_pid=$!
  for _ in $(seq 500); do
    grep -qF " $socket" /proc/net/unix && break
    sleep 0.01
  done
  grep -qF " $socket" /proc/net/unix || { cat "$work/run/session.err"; fail "the session's forward never listened"; }
  kill -9 "$session_pid"; wait "$session_pid" 2>/dev/null; session_pid=""
  for _ in $(seq 500); do
    grep -qF " $socket" /proc/net/unix || break
    sleep 0.01
  done
  [ -S "$socket" ] || fail "no socket left behind: the trap is gone"
}

start_sshd
write_user_config
start_app --allow

# Neither way: the next forward fails, and the notch is dark.
as_mac brisel-setup remote add devbox --no-clean >/dev/null 2>&1 || fail "remote add --no-clean"
drop_connection
out="$(printf '%s' "$permission" | as_mac ssh devbox "$work/bin/brisel-bridge" claude PermissionRequest 2>"$work/run/ssh.err")"
[ -z "$out" ] && grep -q "remote port forwarding failed" "$work/run/ssh.err" ||
  { cat "$work/run/ssh.err"; fail "a stale socket no longer stops the forward: $out"; }
echo "no clean step, no server setting: $(head -n 1 "$work/run/ssh.err")"

# The clean step: the next plain ssh restores the notch.
as_mac brisel-setup remote add devbox >/dev/null 2>&1 || fail "remote add"
drop_connection
ask "after a dropped connection, the clean step" "$allowed"

# It never takes a live forward away: with a session holding it, the clean
# step leaves the socket, and the bridge there still reaches the app.
bg_as_mac ssh -N devbox 2>"$work/run/session.err" &
session_pid=$!
for _ in $(seq 500); do grep -qF " $socket" /proc/net/unix && break; sleep 0.01; done
as_mac brisel-setup remote clean devbox
out="$(printf '%s' "$permission" | as_remote brisel-bridge claude PermissionRequest)"
[ "$out" = "$allowed" ] || fail "the clean step broke a live forward: \"$out\""
kill "$session_pid"; wait "$session_pid" 2>/dev/null; session_pid=""
echo "a live forward: the clean step leaves it"

# The server's way: StreamLocalBindUnlink replaces the stale socket.
start_sshd "StreamLocalBindUnlink yes"
as_mac brisel-setup remote add devbox --no-clean >/dev/null 2>&1 || fail "remote add --no-clean"
grep -q "remote clean" "$mac_home/.ssh/config" && fail "--no-clean wrote the clean step"
drop_connection
ask "after a dropped connection, StreamLocalBindUnlink yes" "$allowed"
