# What the agents' checks share, sourced by each with the arguments
#   <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
# A temporary HOME with a project folder as the current one, brisel-bridge
# on PATH, the stand-in app listening, and the events it receives. Exits 77
# (skipped) when the agents' tools are not installed (install.sh installs
# them from the npm registry).
set -u
# A check that sets offline=1 before sourcing this runs in a network
# namespace of its own with loopback alone, where unshare and ip can make
# one (as root): nothing it starts reaches the network, and what tries fails
# at once instead of retrying.
if [ "${offline:-0}" = 1 ] && [ -z "${BRISEL_OFFLINE:-}" ] && command -v ip >/dev/null &&
   unshare -n true 2>/dev/null; then
  export BRISEL_OFFLINE=1
  exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bridge="$1" setup="$2" app="$3" src="$4"
tools="$here/node_modules/.bin"
need_tools() {  # need_tools <command>...: skip unless each is installed
  for tool; do
    if [ ! -x "$tools/$tool" ]; then
      echo "$tool is not installed (no Node.js, or the npm registry could not be reached): skipped."
      exit 77
    fi
  done
}

work="$(mktemp -d /tmp/brisel-agents.XXXXXX)"
app_pid="" model_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null
  [ -z "$model_pid" ] || kill "$model_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME="$work/home" CODEX_HOME="$work/home/.codex"
# Gemini CLI and Qwen Code start a second Node.js with a larger heap unless
# told not to: twice the start-up for every run, which a session this small
# never needs.
export GEMINI_CLI_NO_RELAUNCH=true QWEN_CODE_NO_RELAUNCH=true
mkdir -p "$work/bin" "$HOME/project" "$CODEX_HOME"
cp "$bridge" "$work/bin/brisel-bridge"
export PATH="$work/bin:$PATH"
cd "$HOME/project"

start_app() {  # start_app [fake-app options...]: a fresh app, with a fresh log
  [ -z "$app_pid" ] || { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  rm -f "$work/ready"
  : >"$work/app.log"
  seen=0
  "$app" --ready "$work/ready" "$@" >>"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 500); do [ -e "$work/ready" ] && return; sleep 0.01; done
  fail "the stand-in app did not start"
}
start_app

start_model() {  # start_model <shell command> [tools file]: the stand-in model; sets $model_url
  node "$here/fake_model.mjs" "$work/model.port" "$1" ${2:+"$2"} &
  model_pid=$!
  for _ in $(seq 500); do [ -s "$work/model.port" ] && break; sleep 0.01; done
  [ -s "$work/model.port" ] || fail "the stand-in model did not start"
  model_url="http://127.0.0.1:$(cat "$work/model.port")"
}

# expect_lines <what> <output> <line>...: each line stands whole in the output.
expect_lines() {
  local what="$1" output="$2"; shift 2
  for line; do
    echo "$output" | grep -qxF -- "$line" || { echo "$output"; fail "$what: no line \"$line\""; }
  done
}

# expect_connected <what> <"server: command"> <mcp list command...>: the
# agent's MCP list shows the server connected.
expect_connected() {
  local what="$1" server="$2"; shift 2
  local out
  out="$(timeout 120 "$@" 2>&1)"
  echo "$out" | grep -qF "$server (stdio) - Connected" || { echo "$out"; fail "$what: not connected"; }
  echo "$what: connected"
}

# doctor_sees_both <agent> <its settings file as ~/...>: brisel-setup wires
# the agent beside its installed extension, and doctor reports the events
# wired twice.
doctor_sees_both() {
  "$setup" install "$1" --bridge "$work/bin/brisel-bridge" >/dev/null 2>&1 || fail "brisel-setup install $1"
  "$setup" doctor "$1" >"$work/doctor.out" 2>&1
  grep -q "^\[FAIL\] $1: .* are wired in $2, extension brisel" "$work/doctor.out" ||
    { cat "$work/doctor.out"; fail "doctor does not see the events wired twice with the extension"; }
  echo "doctor: the events wired twice once brisel-setup wires them beside the extension"
}

# expect_ran <allow|deny> <what> <session output>: the command the stand-in
# model asked for ($ran, by default $work/ran) ran if the user allowed it,
# and only then.
expect_ran() {
  if [ "$1" = allow ]; then
    [ -e "${ran:-$work/ran}" ] || { cat "$3"; fail "$2: allowed in the notch, the command did not run"; }
  else
    [ ! -e "${ran:-$work/ran}" ] || { cat "$3"; fail "$2: denied in the notch, the command ran"; }
  fi
}

# The events the app received since the last call, one "source event" per
# line, with " wait" after those the bridge waited on.
events() {
  local lines
  for _ in $(seq 200); do
    lines=$(wc -l <"$work/app.log")
    [ "$lines" -gt "$seen" ] && break
    sleep 0.01
  done
  sleep 0.2
  tail -n +"$((seen + 1))" "$work/app.log" |
    sed -n 's/^{"source":"\([a-z]*\)","wait":\(true\|false\).*"brisel_event":"\([A-Za-z._]*\)".*/\1 \3 \2/p' |
    sed 's/ false$//; s/ true$/ wait/'
  seen=$(wc -l <"$work/app.log")
}
skip_events() { sleep 0.2; seen=$(wc -l <"$work/app.log"); }  # other commands end sessions too
expect_events() {  # expect_events <what> <session output> <"agent event">...: exactly these, in order
  local what="$1" output="$2"; shift 2
  local got
  got="$(events | tr '\n' ',' | sed 's/,$//')"
  # An event listed as "a?" is the agent's to send or not (one that may
  # exit before it does, on a loaded machine): wanted where it came.
  local listed=()
  for event; do
    if [[ "$event" == *"?" ]]; then
      [[ ",$got," == *",${event%\?},"* ]] && listed+=("${event%\?}")
    else
      listed+=("$event")
    fi
  done
  set -- "${listed[@]}"
  # Events an agent sends at once, each from a hook process of its own,
  # reach the app in either order: listed as "a|b", either order counts.
  local pairs_in_order=()
  for event; do
    if [[ "$event" == *"|"* ]]; then
      local first="${event%%|*}" second="${event#*|}"
      [[ "$got" == *"$second,$first"* ]] && got="${got/"$second,$first"/"$first,$second"}"
      pairs_in_order+=("$first" "$second")
    else
      pairs_in_order+=("$event")
    fi
  done
  set -- "${pairs_in_order[@]}"
  echo "$what sent: $got"
  local want
  want="$(printf '%s,' "$@" | sed 's/,$//')"
  [ "$got" = "$want" ] || { cat "$output"; fail "$what: the hooks did not reach the app as expected (wanted $want)"; }
}
