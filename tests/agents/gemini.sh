#!/usr/bin/env bash
# Gemini CLI (pinned in package.json) against what brisel-setup writes and
# the extension this project ships, on a temporary HOME with the stand-in
# app; its model is the CLI's own replay of recorded answers:
#   - `gemini mcp list` connects to the server brisel-setup registered;
#   - with folder trust on, doctor warns where Gemini CLI keeps it off;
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

# Folder trust on: Gemini CLI keeps the server off in a folder not trusted
# yet, and doctor says so; trusted, both are content.
node -e 'const f = process.argv[1], fs = require("fs"), d = JSON.parse(fs.readFileSync(f));
  d.security.folderTrust = {enabled: true}; fs.writeFileSync(f, JSON.stringify(d, null, 2));' "$HOME/.gemini/settings.json"
trust_warning="folder trust is on and ~/project is not trusted yet"
out="$(env -u GEMINI_CLI_TRUST_WORKSPACE timeout 120 "$gemini" mcp list 2>&1)"
echo "$out" | grep -qF "brisel: $work/bin/brisel-bridge mcp gemini (stdio) - Disabled" ||
  { echo "$out"; fail "an untrusted folder: the server is not disabled"; }
"$setup" doctor gemini >"$work/doctor.out" 2>&1
grep -qF "[warn] gemini: $trust_warning" "$work/doctor.out" || { cat "$work/doctor.out"; fail "doctor: no folder trust warning"; }
echo "{\"$(dirname "$PWD")\": \"TRUST_FOLDER\"}" >"$HOME/.gemini/trustedFolders.json"
expect_connected "a trusted folder" "brisel: $work/bin/brisel-bridge mcp gemini" env -u GEMINI_CLI_TRUST_WORKSPACE "$gemini" mcp list
"$setup" doctor gemini >"$work/doctor.out" 2>&1
! grep -qF "$trust_warning" "$work/doctor.out" || { cat "$work/doctor.out"; fail "doctor warns in a trusted folder"; }
echo "folder trust: doctor and Gemini CLI agree"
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
