#!/usr/bin/env bash
# Gemini CLI (pinned in package.json) as `gemini --acp` through brisel-acp,
# its model the CLI's own replay of recorded answers (a shell command, then
# "done"), against the stand-in app, with loopback alone: see
# acp_checks.sh.
#   acp_gemini.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
need_tools gemini
export GEMINI_API_KEY=not-a-key GEMINI_CLI_TRUST_WORKSPACE=true
unset GOOGLE_API_KEY GOOGLE_CLOUD_PROJECT GEMINI_CLI_HOME
mkdir -p "$HOME/.gemini"
echo '{"security": {"auth": {"selectedType": "gemini-api-key"}}}' >"$HOME/.gemini/settings.json"
ran="$work/ran"
# The replay: the turn asks to run the command, then says "done"; side
# questions get the same short answer.
call="{\"functionCall\":{\"name\":\"run_shell_command\",\"args\":{\"command\":\"touch $ran\",\"description\":\"make a file\"}}}"
{
  echo "{\"method\":\"generateContentStream\",\"response\":[{\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[$call]},\"finishReason\":\"STOP\"}]}]}"
  echo '{"method":"generateContentStream","response":[{"candidates":[{"content":{"role":"model","parts":[{"text":"done"}]},"finishReason":"STOP"}]}]}'
  for _ in 1 2 3 4; do
    echo '{"method":"generateContent","response":{"candidates":[{"content":{"role":"model","parts":[{"text":"{\"reasoning\":\"-\",\"next_speaker\":\"user\",\"model_choice\":\"flash\"}"}]},"finishReason":"STOP"}]}}'
  done
} >"$work/responses.jsonl"
title="Gemini CLI $("$tools/gemini" --version 2>/dev/null | tail -1)" source=gemini
agent=("$tools/gemini" --acp --fake-responses-non-strict "$work/responses.jsonl")
source "$here/acp_checks.sh"
