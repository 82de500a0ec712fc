#!/usr/bin/env bash
# brisel-setup on the remote machine: install makes the socket's folder
# private, and doctor, run in an SSH session there, names what it sees: a
# live forward from the Mac, the socket a dropped connection left (which
# --fix removes, and only that one), no socket at all, an open folder.
#   doctor.sh <brisel-bridge> <brisel-setup> <brisel-fake-app>
source "$(dirname "$0")/harness.sh"

start_sshd
write_user_config

# install, on the remote: the folder a forward binds in, private.
as_remote brisel-setup install claude >"$work/out" 2>&1 || { cat "$work/out"; fail "install on the remote"; }
[ "$(stat -c %a "$socket_dir")" = 700 ] || fail "install made the folder $(stat -c %a "$socket_dir")"
grep -qxF "created ~/Library/Application Support/Brisel (0700): a forward from the Mac binds the app's socket there (brisel-setup remote add HOST, on the Mac)" "$work/out" ||
  { cat "$work/out"; fail "install does not say it made the folder"; }
echo "install on the remote: the socket's folder, 0700"
as_mac brisel-setup remote add devbox >/dev/null 2>&1 || fail "remote add"

# doctor <what> [--quiet] [doctor options]: doctor claude in an SSH session
# on the remote, its output in $work/doctor; --quiet: a session that
# forwards nothing and runs no clean step before it.
doctor() {
  local what="$1"; shift
  local quiet=()
  [ "${1:-}" != --quiet ] || { quiet=(env BRISEL_SETUP_REMOTE=1 ssh -o ClearAllForwardings=yes); shift; }
  [ ${#quiet[@]} -gt 0 ] || quiet=(ssh)
  as_mac "${quiet[@]}" devbox "$work/bin/brisel-setup" doctor claude "$@" >"$work/doctor" 2>"$work/run/ssh.err"
  doctor_status=$?
  echo "$what: doctor exits $doctor_status"
}
expect_line() {  # expect_line <what> <line>: doctor printed it, whole
  grep -qxF -- "$2" "$work/doctor" || { cat "$work/doctor"; fail "$1: no line \"$2\""; }
}
shown="~/Library/Application Support/Brisel/agents.sock"

# A live forward: this very session's, with the app running on the Mac.
start_app --allow
doctor "live forward" --notify
expect_line "live forward" "[ok]   folder: ~/Library/Application Support/Brisel is yours alone"
expect_line "live forward" "[ok]   app: a forward from the Mac (sshd, as you) listens on $shown: the notch is reached through SSH"
expect_line "live forward" "[ok]   test alert handed to the forward: it shows in the notch if Brisel runs on the Mac"
grep -q '"title":"Brisel funziona"' "$work/run/app.log" || { cat "$work/run/app.log"; fail "the test alert did not reach the app"; }

# --fix keeps a socket that accepts.
doctor "live forward, --fix" --fix
expect_line "live forward, --fix" "[ok]   app: $shown accepts connections: left as it is"
[ -S "$socket" ] || fail "--fix removed a live forward"

# The socket a dropped connection left: seen from a session that forwards
# nothing and runs no clean step.
bg_as_mac ssh -N devbox 2>/dev/null &
session_pid=$!
for _ in $(seq 500); do grep -qF " $socket" /proc/net/unix && break; sleep 0.01; done
kill -9 "$session_pid"; wait "$session_pid" 2>/dev/null; session_pid=""
for _ in $(seq 500); do grep -qF " $socket" /proc/net/unix || break; sleep 0.01; done
doctor "stale socket" --quiet
[ "$doctor_status" = 1 ] || fail "stale socket: doctor exits $doctor_status"
expect_line "stale socket" "[FAIL] app: nothing listens on $shown (Connection refused): the forward from the Mac ended, and its socket stayed"
expect_line "stale socket" "       fix: brisel-setup doctor --fix removes it; then reconnect from the Mac (ssh <this host>)"
doctor "stale socket, --fix" --quiet --fix
expect_line "stale socket, --fix" "[ok]   app: removed $shown, the forward from the Mac ended, and its socket stayed"
[ ! -e "$socket" ] || fail "--fix left the stale socket"

# No socket at all.
doctor "no socket" --quiet
[ "$doctor_status" = 1 ] || fail "no socket: doctor exits $doctor_status"
expect_line "no socket" "[FAIL] app: nothing at $shown: no forward from the Mac reaches this machine"

# A folder other users can enter.
chmod 755 "$socket_dir"
doctor "open folder"
[ "$doctor_status" = 1 ] || fail "open folder: doctor exits $doctor_status"
expect_line "open folder" "[FAIL] folder: other users can enter ~/Library/Application Support/Brisel (mode 0755), and reach a forwarded socket in it"
expect_line "open folder" "       fix: chmod 700 '$socket_dir'"
