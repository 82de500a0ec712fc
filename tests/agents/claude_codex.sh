#!/usr/bin/env bash
# The agents' own command-line tools (Claude Code and Codex, pinned in
# package.json) against what this project ships and what brisel-setup
# writes, on a temporary HOME with the stand-in app listening:
#   - Claude Code validates the plugin and the marketplace (--strict), runs
#     the plugin's hooks in a real session and connects to its MCP server;
#     it reads the hooks and the server brisel-setup install writes;
#   - Codex installs the plugin from the repository's marketplace, runs its
#     hooks in a session and reads its MCP server; it runs the hooks and
#     reads the server brisel-setup install writes.
# Neither agent is logged in: a session ends at the model call, after the
# hooks that come before it. Skipped (77) without the tools (install.sh).
#   claude_codex.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
need_tools claude codex
claude="$tools/claude"
codex="$tools/codex"
export DISABLE_TELEMETRY=1 DISABLE_AUTOUPDATER=1 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
unset ANTHROPIC_API_KEY CLAUDE_CODE_OAUTH_TOKEN OPENAI_API_KEY CODEX_API_KEY

trust_project() {  # Claude Code connects to MCP servers only in a trusted folder
  node -e '
    const fs = require("fs"), path = process.env.HOME + "/.claude.json";
    const doc = fs.existsSync(path) ? JSON.parse(fs.readFileSync(path, "utf8")) : {};
    ((doc.projects ??= {})[process.cwd()] ??= {}).hasTrustDialogAccepted = true;
    fs.writeFileSync(path, JSON.stringify(doc, null, 2));'
}

echo "== Claude Code $("$claude" --version)"
out="$("$claude" plugin validate --strict "$src/packaging/claude-plugin" 2>&1)" || { echo "$out"; fail "plugin validate"; }
echo "$out" | grep -E '✔|⚠|✘|❯ (hooks|mcpServers)'
out="$("$claude" plugin validate --strict "$src" 2>&1)" || { echo "$out"; fail "marketplace validate"; }
echo "$out" | grep -E '✔|⚠|✘'

skip_events
timeout 120 "$claude" --plugin-dir "$src/packaging/claude-plugin" -p "hello" >"$work/claude.out" 2>&1
expect_events "a session with --plugin-dir" "$work/claude.out" \
  "claude SessionStart" "claude UserPromptSubmit" "claude SessionEnd"
trust_project
out="$(timeout 120 "$claude" --plugin-dir "$src/packaging/claude-plugin" mcp list 2>&1)"
echo "$out" | grep -q '^plugin:brisel:brisel: brisel-bridge mcp claude - ✔ Connected$' ||
  { echo "$out"; fail "Claude Code did not connect to the plugin's MCP server"; }
echo "the plugin's MCP server: connected"

"$claude" plugin marketplace add "$src" >/dev/null 2>&1 || fail "claude plugin marketplace add"
"$claude" plugin install brisel@brisel >/dev/null 2>&1 || fail "claude plugin install"
"$setup" doctor >"$work/doctor.out" 2>&1
grep -q 'claude: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH' "$work/doctor.out" ||
  { cat "$work/doctor.out"; fail "doctor does not see the installed plugin"; }
"$setup" install claude --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install claude"
"$setup" doctor >"$work/doctor.out" 2>&1
grep -q 'are wired in ~/.claude/settings.json, plugin brisel@brisel' "$work/doctor.out" ||
  { cat "$work/doctor.out"; fail "doctor does not report the events wired twice"; }
echo "doctor: the plugin, and the events wired twice once brisel-setup wires them too"
"$claude" plugin uninstall brisel@brisel >/dev/null 2>&1 || fail "claude plugin uninstall"

# What brisel-setup wrote, as Claude Code reads it.
out="$(timeout 120 "$claude" mcp list 2>&1)"
echo "$out" | grep -qF "brisel: $work/bin/brisel-bridge mcp claude - ✔ Connected" ||
  { echo "$out"; fail "Claude Code did not connect to the server brisel-setup registered"; }
skip_events
timeout 120 "$claude" -p "hello" >"$work/claude.out" 2>&1
expect_events "a session with brisel-setup's hooks" "$work/claude.out" \
  "claude SessionStart" "claude UserPromptSubmit" "claude SessionEnd"

# A Codex session up to its first model call, hooks run without the review
# a person gives them (/hooks).
codex_session() {
  skip_events
  CODEX_API_KEY=not-a-key OPENAI_BASE_URL=http://127.0.0.1:9/v1 \
    "$codex" exec --dangerously-bypass-hook-trust --skip-git-repo-check "hello" </dev/null >"$work/codex.out" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do
    [ "$(wc -l <"$work/app.log")" -ge $((seen + 2)) ] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

echo "== Codex $("$codex" --version 2>/dev/null)"
"$codex" plugin marketplace add "$src" >/dev/null 2>&1 || fail "codex plugin marketplace add"
"$codex" plugin add brisel@brisel >/dev/null 2>&1 || fail "codex plugin add"
cached="$(ls -d "$CODEX_HOME"/plugins/cache/brisel/brisel/*/ 2>/dev/null | head -1)"
cmp -s "$cached/hooks/hooks.json" "$src/packaging/codex-plugin/hooks/hooks.json" ||
  fail "Codex did not install the plugin's hooks"
out="$("$codex" mcp get brisel 2>/dev/null)"
echo "$out" | grep -qx '  command: brisel-bridge' && echo "$out" | grep -qx '  tool_timeout_sec: 90' ||
  { echo "$out"; fail "Codex does not read the plugin's MCP server"; }
echo "the plugin: installed with its hooks; its MCP server read with a 90-second tool time-out"
codex_session
expect_events "a session with the plugin" "$work/codex.out" "codex SessionStart" "codex UserPromptSubmit"
"$setup" doctor >"$work/doctor.out" 2>&1
grep -q 'codex: hooks on PermissionRequest, SessionStart, Stop, UserPromptSubmit' "$work/doctor.out" ||
  { cat "$work/doctor.out"; fail "doctor does not see Codex's plugin"; }
"$codex" plugin remove brisel@brisel >/dev/null 2>&1 || fail "codex plugin remove"
"$setup" install codex --bridge "$work/bin/brisel-bridge" >/dev/null || fail "brisel-setup install codex"
out="$("$codex" mcp get brisel 2>/dev/null)"
echo "$out" | grep -qxF "  command: $work/bin/brisel-bridge" && echo "$out" | grep -qx '  args: mcp codex' &&
  echo "$out" | grep -qx '  tool_timeout_sec: 90' ||
  { echo "$out"; fail "Codex does not read the server brisel-setup registered"; }
echo "the server brisel-setup registered: read with a 90-second tool time-out"
codex_session
expect_events "a session with brisel-setup's hooks" "$work/codex.out" "codex SessionStart" "codex UserPromptSubmit"
echo "agent checks passed"
