#!/usr/bin/env bash
# Claude Code through claude-agent-acp (pinned in package.json: the adapter
# that replaced claude-code-acp, with the Claude Code of its own SDK) through
# brisel-acp, the stand-in model speaking Anthropic's Messages API at the
# user's ANTHROPIC_BASE_URL, against the stand-in app, with loopback alone:
# see acp_checks.sh.
#   acp_claude.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
need_tools claude-agent-acp
ran="$work/ran"
start_model "touch $ran"
export ANTHROPIC_BASE_URL="$model_url" ANTHROPIC_API_KEY=not-a-key
export DISABLE_TELEMETRY=1 DISABLE_AUTOUPDATER=1 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
unset CLAUDE_CODE_OAUTH_TOKEN ANTHROPIC_AUTH_TOKEN
# As root (CI) Claude Code refuses the flag that lets the adapter offer its
# bypass mode unless it runs in a sandbox; the session stays in the default
# mode, which asks before Bash.
[ "$(id -u)" != 0 ] || export IS_SANDBOX=1
title="claude-agent-acp $(node -p 'require(process.argv[1]).version' "$here/node_modules/@zed-industries/claude-agent-acp/package.json")"
source=claude
agent=("$tools/claude-agent-acp")
source "$here/acp_checks.sh"
