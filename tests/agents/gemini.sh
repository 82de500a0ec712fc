#!/usr/bin/env bash
# Gemini CLI (pinned in package.json) against what brisel-setup writes and
# the extension this project ships, on a temporary HOME with the stand-in
# app; its model is the CLI's own replay of recorded answers:
#   - `gemini mcp list` connects to the server brisel-setup registered;
#   - a headless session delivers its events to the app, none of them
#     waiting (Gemini CLI's hooks cannot allow a tool);
#   - the extension validates, and installed from packaging/ does the same; doctor
#     sees it.
#   gemini.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
need_tools gemini
gemini="$tools/gemini"
export GEMINI_API_KEY=not-a-key GEMINI_CLI_TRUST_WORKSPACE=true
unset GOOGLE_API_KEY GOOGLE_CLOUD_PROJECT GEMINI_CLI_HOME
mkdir -p "$HOME/.gemini"
# A user who signs in with an API key.
echo '{"security": {"auth": {"selectedType": "gemini-api-key"}}}' >"$HOME/.gemini/settings.json"
# The replayed model: one answer to the turn, and to any side question.
{
  echo '{"method":"generateContentStream","response":[{"candidates":[{"content":{"role":"model","parts":[{"text":"done"}]},"finishReason":"STOP"}]}]}'
  for _ in 1 2 3 4; do
    echo '{"method":"generateContent","response":{"candidates":[{"content":{"role":"model","parts":[{"text":"{\"reasoning\":\"-\",\"next_speaker\":\"user\",\"model_choice\":\"flash\"}"}]},"finishReason":"STOP"}]}}'
  done
} >"$work/responses.jsonl"

session() {  # session <what>
  skip_events
  timeout 120 "$gemini" -p "hello" --fake-responses-non-strict "$work/responses.jsonl" >"$work/gemini.out" 2>&1
  expect_events "$1" "$work/gemini.out" \
    "gemini SessionStart" "gemini BeforeAgent" "gemini AfterAgent" "gemini SessionEnd"
}

echo "== Gemini CLI $("$gemini" --version)"
"$setup" install gemini --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install gemini"
expect_connected "the server brisel-setup registered" "brisel: $work/bin/brisel-bridge mcp gemini" "$gemini" mcp list
session "a session with brisel-setup's hooks"
"$setup" uninstall gemini >/dev/null || fail "brisel-setup uninstall gemini"

out="$(timeout 120 "$gemini" extensions validate "$src/packaging/gemini-extension" 2>&1)" ||
  { echo "$out"; fail "gemini extensions validate"; }
echo "$out" | grep 'successfully validated'
timeout 120 "$gemini" extensions install "$src/packaging/gemini-extension" --consent >/dev/null 2>&1 ||
  fail "gemini extensions install"
expect_connected "the extension's server" "brisel (from brisel): brisel-bridge mcp gemini" "$gemini" mcp list
session "a session with the extension"
doctor_sees_both gemini "~/.gemini/settings.json"
echo "Gemini CLI checks passed"
