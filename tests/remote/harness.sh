# What the SSH checks share, sourced by each with the arguments
#   <brisel-bridge> <brisel-setup> <brisel-fake-app>
# Two users of the check's own stand for the Mac and the remote machine,
# each with a temporary home; an sshd of the check's own (its own port on
# loopback, host key and configuration, never the system's service) lets
# the Mac's user in as the remote's. The Mac's ~/.ssh/config names it
# "devbox". Exits 77 (skipped) without root or OpenSSH.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sshd=/usr/sbin/sshd
if [ "$(id -u)" != 0 ]; then echo "needs root, to make the two users: skipped"; exit 77; fi
for tool in "$sshd" "$(command -v ssh)" "$(command -v ssh-keygen)" "$(command -v useradd)" "$(command -v setpriv)"; do
  [ -x "$tool" ] || { echo "OpenSSH (server and client), useradd or setpriv missing: skipped"; exit 77; }
done

work="$(mktemp -d /tmp/brisel-remote.XXXXXX)"
chmod 755 "$work"
mac="bmac$$" remote="brem$$"
mac_home="$work/mac" remote_home="$work/remote"
sshd_pid="" app_pid="" session_pid=""
cleanup() {
  for pid in "$session_pid" "$app_pid" "$sshd_pid"; do
    [ -z "$pid" ] || { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  done
  for user in "$mac" "$remote"; do
    pkill -9 -u "$user" 2>/dev/null
    ! id "$user" >/dev/null 2>&1 || retry userdel "$user" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The programs and scripts the two users run, where both can read them: the
# checkout may be in a folder that only its owner can enter.
mkdir -p "$work/bin" "$work/run"
cp "$1" "$work/bin/brisel-bridge"
cp "$2" "$work/bin/brisel-setup"
cp "$3" "$work/bin/brisel-fake-app"
cp "$here/inetd.mjs" "$work/bin/inetd.mjs"
chmod 755 "$work/bin"/*

# retry <command>...: the user database is locked while another check
# (the sanitizer suite's, run beside) adds or removes its users.
retry() { for _ in $(seq 50); do "$@" 2>/dev/null && return 0; sleep 0.2; done; "$@"; }
retry useradd --no-create-home --home-dir "$mac_home" --shell /bin/sh --user-group "$mac" || fail "useradd"
retry useradd --no-create-home --home-dir "$remote_home" --shell /bin/sh --user-group "$remote" || fail "useradd"
retry usermod -p '*' "$mac" && retry usermod -p '*' "$remote" || fail "usermod"  # no password, yet not locked
mkdir -p "$mac_home/.ssh" "$remote_home"
chown -R "$mac:" "$mac_home" "$work/run"
chown -R "$remote:" "$remote_home"
chmod 700 "$mac_home/.ssh"

# as_mac <command>...: run on the "Mac", as its user, in a clean
# environment; as_remote: on the remote, as if logged in there; bg_as_mac:
# in the background, $! then the program's own process.
as_user() {  # as_user <array name> <user> <home>: the command prefix for that user
  local -n prefix="$1"
  prefix=(setpriv --reuid="$2" --regid="$2" --init-groups
          env -i HOME="$3" USER="$2" LOGNAME="$2" SHELL=/bin/sh PATH="$work/bin:/usr/bin:/bin")
}
as_user mac_prefix "$mac" "$mac_home"
as_user remote_prefix "$remote" "$remote_home"
as_mac() { "${mac_prefix[@]}" "$@"; }
as_remote() { "${remote_prefix[@]}" "$@"; }
bg_as_mac() { exec "${mac_prefix[@]}" "$@"; }

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "ssh-keygen"
as_mac ssh-keygen -q -t ed25519 -N '' -f "$mac_home/.ssh/id_ed25519" || fail "ssh-keygen"
mkdir -p "$work/keys"
cp "$mac_home/.ssh/id_ed25519.pub" "$work/keys/$remote"
chmod 644 "$work/keys/$remote"
mkdir -p /run/sshd  # sshd's privilege separation folder

# start_sshd [config line...]: the remote's ssh server, with these lines
# besides the check's own; restarts it when it runs.
start_sshd() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; fi
  {
    printf '%s\n' "$@"
    printf '%s\n' "ListenAddress 127.0.0.1" "HostKey $work/host_key" "PidFile none" \
      "AuthorizedKeysFile $work/keys/%u" "StrictModes no" "UsePAM no" "PasswordAuthentication no" \
      "KbdInteractiveAuthentication no" "AllowUsers $remote" "PrintMotd no" "PrintLastLog no"
  } >"$work/sshd_config"
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    "$sshd" -D -p "$port" -f "$work/sshd_config" -E "$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break 2; fi
      kill -0 "$sshd_pid" 2>/dev/null || continue 2  # the port was taken: another one
      sleep 0.02
    done
  done
  kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log"; fail "sshd did not start"; }
  [ -e "$mac_home/.ssh/known_hosts" ] && rm -f "$mac_home/.ssh/known_hosts"
  port_line="    Port $port"
  if [ -e "$mac_home/.ssh/config" ]; then
    sed -i "s/^    Port [0-9]*\$/$port_line/" "$mac_home/.ssh/config"
  fi
}

# The user's own ~/.ssh/config on the Mac, before brisel-setup: a global
# setting and their own block for the host.
write_user_config() {
  cat >"$mac_home/.ssh/config" <<CONFIG
# my settings
AddKeysToAgent no

Host devbox
    HostName 127.0.0.1
    Port $port
    User $remote
    StrictHostKeyChecking accept-new
CONFIG
  chown "$mac:" "$mac_home/.ssh/config"
  chmod 600 "$mac_home/.ssh/config"
}

# start_app [fake-app options...]: the stand-in app on the Mac, fresh log.
start_app() {
  stop_app
  rm -f "$work/run/ready"
  : >"$work/run/app.log"
  bg_as_mac brisel-fake-app --ready "$work/run/ready" "$@" >>"$work/run/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 500); do [ -e "$work/run/ready" ] && return; sleep 0.01; done
  fail "the stand-in app did not start"
}
stop_app() {
  [ -z "$app_pid" ] || { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  app_pid=""
}

socket_dir="$remote_home/Library/Application Support/Brisel"
socket="$socket_dir/agents.sock"
permission='{"session_id":"s1","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"touch x"}}'
allowed='{"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}}'
denied='{"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Negato dall'"'"'isola di Brisel"},"hookEventName":"PermissionRequest"}}' 

# ask <what> <expected verdict>: one connection to devbox, as an agent's
# terminal makes it, runs the bridge there on a permission request; the
# bridge prints exactly the verdict, and ssh prints nothing.
ask() {
  local out
  out="$(printf '%s' "$permission" | as_mac ssh devbox "$work/bin/brisel-bridge" claude PermissionRequest 2>"$work/run/ssh.err")"
  [ "$out" = "$2" ] || { cat "$work/run/ssh.err"; fail "$1: the bridge printed \"$out\", not \"$2\""; }
  [ ! -s "$work/run/ssh.err" ] || { cat "$work/run/ssh.err"; fail "$1: ssh printed into the terminal"; }
  echo "$1: $( [ -n "$2" ] && echo "the verdict came back" || echo "no verdict, nothing printed")"
}

# The envelopes the app received, one per line.
app_got() { sleep 0.1; cat "$work/run/app.log"; }
