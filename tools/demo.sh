#!/usr/bin/env bash
# Builds brisel-bridge and shows its main job against the stand-in app, on a
# temporary HOME: what the app receives, and what the agent is told.
# With BRISEL_DEMO_BUILD=DIR it uses the programs already built in DIR.
set -euo pipefail
if [ -n "${BRISEL_DEMO_BUILD:-}" ]; then
  BUILD_DIR="$BRISEL_DEMO_BUILD"
else
  BRISEL_FOR=demo
  source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
fi

BRIDGE="$BUILD_DIR/brisel-bridge"
APP="$BUILD_DIR/brisel-fake-app"
DEMO_HOME="$(mktemp -d)"
APP_PID=""
trap 'stop_app; rm -rf "$DEMO_HOME"' EXIT
READY="$DEMO_HOME/app.ready"
LOG="$DEMO_HOME/app.log"
SHOWN=0

start_app() {  # start_app <fake-app options...>: returns once it accepts connections
  stop_app
  rm -f "$READY"
  HOME="$DEMO_HOME" "$APP" --ready "$READY" "$@" >>"$LOG" &
  APP_PID=$!
  for _ in $(seq 500); do [ -e "$READY" ] && return; sleep 0.01; done
  echo "the stand-in app did not start" >&2
  exit 1
}
stop_app() {
  if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
  fi
}
settle() {  # waits until the app has logged what it received since the last call
  local want=0
  [ -n "$APP_PID" ] && want=1
  touch "$LOG"
  for _ in $(seq 500); do
    [ "$(wc -l <"$LOG")" -ge $((SHOWN + want)) ] && return
    sleep 0.01
  done
}
show_app_log() {  # prints what the app received since the last call
  touch "$LOG"
  tail -n +"$((SHOWN + 1))" "$LOG" | sed 's/^/    app received:   /'
  SHOWN=$(wc -l <"$LOG")
}
hook() {  # hook <event json> <bridge arguments...>
  local event="$1"; shift
  echo "\$ brisel-bridge $* <<< '$event'"
  local out
  out="$(printf '%s' "$event" | HOME="$DEMO_HOME" "$BRIDGE" "$@")"
  settle
  show_app_log
  echo "    agent is told:  ${out:-(nothing)}"
  echo
}

PERMISSION='{"session_id":"demo","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build"}}'

echo "== Claude Code asks for permission; the user clicks Allow"
start_app --allow
hook "$PERMISSION" claude PermissionRequest

echo "== The same request; the user clicks Deny"
start_app --deny
hook "$PERMISSION" claude PermissionRequest

echo "== Claude Code stops: the app is only notified, the agent is told nothing"
hook '{"session_id":"demo","hook_event_name":"Stop"}' claude Stop

echo "== Antigravity is about to run a command, and the app is not running"
stop_app
hook '{"toolCall":{"name":"run_command","args":{"CommandLine":"make"}}}' antigravity

echo "== An MCP client initialises the server, lists its tools and asks the user"
start_app --decision "Sì, procedi"
requests='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/list"}
{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"brisel_ask","arguments":{"question":"Faccio il deploy?","options":["Sì, procedi","No"]}}}'
echo "$requests" | sed 's/^/    client sends:   /'
responses="$(echo "$requests" | HOME="$DEMO_HOME" "$BRIDGE" mcp claude)"
settle
show_app_log
echo "$responses" | sed 's/^/    server answers: /'
stop_app
