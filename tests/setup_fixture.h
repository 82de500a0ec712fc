// What the tests of brisel-setup share: files that look like real users'
// configurations, and a fixture that runs brisel-setup as a user runs it,
// on a temporary HOME.
#pragma once

#include <algorithm>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_app.h"
#include "link/endpoint.h"
#include "link/platform.h"
#include "process.h"
#include "setup/agents/agent.h"
#include "setup/edit/config_file.h"
#include "setup/edit/json_file.h"

namespace brisel::setup {
// Named, not anonymous: the test suites that share the fixture may be
// compiled in different batches, and GoogleTest wants one fixture class.
inline namespace fixture {

namespace fs = std::filesystem;
namespace bt = brisel::testing;
using bt::ProcessOptions;
using bt::ProcessResult;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

/// Every file below `root` and its bytes.
inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().string().substr(root.size())] = slurp(entry.path());
  }
  return files;
}

// A user's Claude Code settings: four-space indent, members in no
// particular order, a hook of their own on Stop.
const char kSettings[] = R"J({
    "permissions": {
        "deny": ["Read(./.env)"],
        "allow": ["Bash(npm test:*)"]
    },
    "model": "opus",
    "hooks": {
        "Stop": [
            { "hooks": [ { "type": "command", "command": "afplay /System/Library/Sounds/Glass.aiff" } ] }
        ]
    },
    "$schema": "https://json.schemastore.org/claude-code-settings.json"
}
)J";

const char kClaudeJson[] = R"({"numStartups": 42, "mcpServers": {"github": {"type": "stdio", "command": "gh-mcp", "args": [], "env": {}}}, "projects": {"/p": {"allowedTools": []}}})";

const char kCodexToml[] = R"(# Codex settings
model = "gpt-5-codex"  # fast enough

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-mcp"]

[projects."/home/me/work"]
trust_level = "trusted"
)";

const char kAntigravityHooks[] = R"({
  "guard": {
    "PreToolUse": [ { "matcher": "run_command", "hooks": [ { "type": "command", "command": "/opt/guard" } ] } ]
  }
}
)";

// Gemini CLI settings with a server and a hook of the user's own.
const char kGeminiSettings[] = R"({
  "security": {"auth": {"selectedType": "oauth-personal"}},
  "ui": {"theme": "GitHub"},
  "mcpServers": {"playwright": {"command": "npx", "args": ["@playwright/mcp@latest"]}},
  "hooks": {"BeforeTool": [{"matcher": "write_file", "hooks": [{"name": "lint", "type": "command", "command": "./lint.sh", "timeout": 5000}]}]}
}
)";

// Copilot CLI: its own hook shape (handlers straight in the event's list).
const char kCopilotSettings[] = R"({
  "model": "claude-sonnet-4.5",
  "trusted_folders": ["/home/me/work"],
  "hooks": {"preToolUse": [{"type": "command", "bash": "./guard.sh", "timeoutSec": 10}]}
}
)";
const char kCopilotMcp[] = R"({"mcpServers": {"context7": {"tools": ["*"], "type": "local", "command": "npx", "args": ["-y", "@upstash/context7-mcp"]}}}
)";

// Qwen Code: Claude Code's hook shape, a hook of the user's on Stop.
const char kQwenSettings[] = R"({
  "security": {"auth": {"selectedType": "openai"}},
  "model": {"name": "qwen3-coder-plus"},
  "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]}
}
)";

// Droid: Claude Code's hook shape beside its own custom models, and an MCP
// server of the user's.
const char kClineMcp[] = R"({"mcpServers": {"github": {"command": "gh-mcp", "args": [], "disabled": true}}})";

const char kDroidSettings[] = R"({
  "customModels": [{"model": "qwen3", "displayName": "Local", "baseUrl": "http://127.0.0.1:8080/v1", "apiKey": "x", "provider": "generic-chat-completion-api"}],
  "hooks": {"PreToolUse": [{"matcher": "Edit", "hooks": [{"type": "command", "command": "./guard.sh", "timeout": 5}]}]}
}
)";
const char kDroidMcp[] = R"({"mcpServers": {"linear": {"type": "http", "url": "https://mcp.linear.app/mcp"}}}
)";

// OpenCode's and Kilo's own configurations (JSONC, with comments): never
// edited, since the plugin adds the MCP server itself.
const char kOpenCodeConfig[] = R"({
  "$schema": "https://opencode.ai/config.json",
  "model": "anthropic/claude-sonnet-4-5",
  "mcp": {"context7": {"type": "remote", "url": "https://mcp.context7.com/mcp"}}
}
)";
const char kKiloConfig[] = R"({
  // the user's own
  "permission": {"bash": "ask"}
}
)";

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_ = bin_.path() + "/bin dir/brisel-bridge";  // a path that needs quoting
    fs::create_directories(bin_.path() + "/bin dir");
    fs::copy_file(bt::bridgePath(), bridge_);
    fs::create_directories(project());
  }

  std::string home() const { return home_.path(); }
  /// Set for each run of brisel-setup, over the fixture's own.
  std::map<std::string, std::optional<std::string>> env_;
  std::string project() const { return home_.path() + "/project"; }

  /// Runs brisel-setup with PATH set to `path`, where brisel-bridge is not
  /// found unless a test puts it there.
  ProcessResult setup(std::vector<std::string> args, const std::string& path = "/usr/bin:/bin",
                      const std::string& cwd = {}) {
    ProcessOptions o;
    o.args = std::move(args);
    o.env = {{"HOME", home()}, {"CODEX_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"NO_COLOR", "1"},
             {"PATH", path}, {"SSH_CONNECTION", std::nullopt}, {"CLINE_DIR", std::nullopt},
             {"CLINE_DATA_DIR", std::nullopt}, {"PI_CODING_AGENT_DIR", std::nullopt}};
    for (const auto& [name, value] : env_) o.env[name] = value;
    o.cwd = cwd.empty() ? project() : cwd;
    return bt::runProgram(bt::setupPath(), o);
  }

  void userFiles() {
    put(home() + "/.claude/settings.json", kSettings);
    put(home() + "/.claude.json", kClaudeJson);
    put(home() + "/.codex/config.toml", kCodexToml);
    put(home() + "/.gemini/config/hooks.json", kAntigravityHooks);
    put(home() + "/.gemini/settings.json", kGeminiSettings);
    put(home() + "/.copilot/settings.json", kCopilotSettings);
    put(home() + "/.copilot/settings.json.lock", "");  // Copilot CLI's own, always there
    put(home() + "/.copilot/mcp-config.json", kCopilotMcp);
    put(home() + "/.qwen/settings.json", kQwenSettings);
    put(home() + "/.factory/settings.json", kDroidSettings);
    put(home() + "/.factory/mcp.json", kDroidMcp);
    put(home() + "/.config/opencode/opencode.json", kOpenCodeConfig);
    put(home() + "/.config/kilo/kilo.jsonc", kKiloConfig);
    put(home() + "/.cline/data/settings/cline_mcp_settings.json", kClineMcp);
    put(home() + "/.cline/data/settings/global-settings.json", R"({"toolAutoApprove": false})");
    put(home() + "/.cline/hooks/PreCompact", "#!/bin/sh\n./guard.sh\n");  // the user's own
    put(home() + "/.pi/agent/mcp.json", R"({"mcpServers": {"docs": {"url": "https://example.com/mcp"}}})" "\n");
  }

  /// The plugin as install writes it: the shipped file with its three
  /// settings lines filled in.
  static std::string plugin(const std::string& bridge, const std::string& agent, const std::string& events) {
    std::string text = slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/opencode-plugin/brisel.js");
    const auto set = [&](const std::string& name, const std::string& value) {
      const size_t at = text.find("\nconst " + name + " = ") + 1;
      text.replace(at, text.find('\n', at) - at, "const " + name + " = " + value + ";");
    };
    set("BRIDGE", "\"" + bridge + "\"");
    set("AGENT", "\"" + agent + "\"");
    set("FORWARDED", events);
    return text;
  }

  bt::TempHome home_;
  bt::TempHome bin_;
  std::string bridge_;
};

/// The lines of doctor's output that start with `mark`.
inline std::vector<std::string> marked(const std::string& out, const std::string& mark) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(mark, 0) == 0) lines.push_back(line.substr(mark.size()));
  }
  return lines;
}

}  // namespace fixture
}  // namespace brisel::setup
