#!/usr/bin/env bash
# Qwen Code (pinned in package.json, run on the Node.js 22 it needs) against
# what brisel-setup writes and the extension this project ships, on a
# temporary HOME with the stand-in app and a stand-in model on loopback that
# asks to run a shell command:
#   - `qwen mcp list` connects to the server brisel-setup registered;
#   - a headless session delivers its events to the app;
#   - in the interactive UI (on a pseudo-terminal, with the approval
#     classifier off), PermissionRequest waits for the app: the command runs
#     when it answers allow and does not when it answers deny;
#   - the extension, installed from packaging/, does the same, and doctor
#     sees it.
#   qwen.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
ran="$work/ran"
source "$here/qwen_user.sh"
qwen="$tools/qwen"

stop_interactive() {  # stop_interactive <pid of script>: the UI and what it started
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  for _ in $(seq 50); do
    pgrep -f "qwen-code/cli.js --approval-mode default -i" >/dev/null || return 0
    pkill -f "qwen-code/cli.js --approval-mode default -i"
    sleep 0.1
  done
  pkill -9 -f "qwen-code/cli.js --approval-mode default -i"
}

# interactive <decision> <what>: the prompt in Qwen Code's own UI, whose
# shell command the app allows or denies.
asked='"source":"qwen","wait":true,.*"brisel_event":"PermissionRequest"'
interactive() {
  local decision="$1" what="$2"
  start_app "--$decision"
  rm -f "$work/ran"
  # Quoted for script's shell: the checkout's path may hold spaces.
  script -qfec "$(printf '%q ' "$qwen" --approval-mode default -i 'make a file')" /dev/null >"$work/qwen.out" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do
    grep -q "$asked" "$work/app.log" && break
    sleep 0.1
  done
  for _ in $(seq 50); do [ -e "$work/ran" ] && break; sleep 0.1; done
  stop_interactive "$pid"
  grep -q "$asked" "$work/app.log" || { cat "$work/app.log"; fail "$what: the permission request did not reach the app"; }
  expect_ran "$decision" "$what" "$work/qwen.out"
  echo "$what: PermissionRequest waited for the app; the user clicked $decision and the command $([ "$decision" = allow ] && echo ran || echo did not run)"
}

echo "== Qwen Code $("$qwen" --version)"
"$setup" install qwen --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install qwen"
expect_connected "the server brisel-setup registered" "brisel: $work/bin/brisel-bridge mcp qwen" "$qwen" mcp list
skip_events
timeout 120 "$qwen" --approval-mode default -p "hello" >"$work/qwen.out" 2>&1
expect_events "a headless session with brisel-setup's hooks" "$work/qwen.out" \
  "qwen SessionStart" "qwen Notification" "qwen UserPromptSubmit" "qwen Stop"
# util-linux's script(1) gives the interactive UI its pseudo-terminal.
have_pty=false
script -qfec true /dev/null >/dev/null 2>&1 && have_pty=true
if $have_pty; then
  interactive allow "an interactive session with brisel-setup's hooks"
  interactive deny "an interactive session with brisel-setup's hooks"
else
  echo "no util-linux script(1) here: the interactive sessions are skipped"
fi
"$setup" uninstall qwen >/dev/null || fail "brisel-setup uninstall qwen"

timeout 120 "$qwen" extensions install "$src/packaging/qwen-extension" --consent >/dev/null 2>&1 ||
  fail "qwen extensions install"
expect_connected "the extension's server" "brisel: brisel-bridge mcp qwen" "$qwen" mcp list
if $have_pty; then
  interactive allow "an interactive session with the extension"
fi
doctor_sees_both qwen "~/.qwen/settings.json"
echo "Qwen Code checks passed"
