// Gemini CLI: hooks and the MCP server in ~/.gemini/settings.json (the
// folder that holds .gemini moves with $GEMINI_CLI_HOME), project hooks in
// .gemini/settings.json, our extension in ~/.gemini/extensions/brisel.
// Hook time-outs are in milliseconds, as is the MCP server's "timeout". Its
// hooks can deny a tool or ask, never allow one: the notch gets its alerts
// (the permission prompt comes as a Notification) and MCP questions only.
#include "setup/agent.h"

namespace brisel::setup {

namespace {

/// The MCP tool time-out written, in milliseconds: brisel_ask waits 60 s.
constexpr int64_t kToolTimeoutMs = 90000;

class Gemini : public Agent {
 public:
  std::string name() const override { return "gemini"; }
  std::string title() const override { return "Gemini CLI"; }
  std::string askEvent() const override { return {}; }
  HookLayout hookLayout() const override { return {true, "command", "timeout", 1000}; }
  std::vector<std::string> events() const override {
    return {"Notification", "SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent",
            "BeforeTool", "AfterTool", "PreCompress"};
  }
  std::vector<std::string> defaultEvents() const override {
    return {"Notification", "SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent"};
  }
  std::vector<std::string> pluginEvents() const override { return defaultEvents(); }
  // Antigravity keeps files in ~/.gemini too, but never these.
  std::vector<std::string> signs(const Places& places) const override {
    return {places.geminiHome + "/.gemini/settings.json", places.geminiHome + "/.gemini/oauth_creds.json"};
  }
  std::string command() const override { return "gemini"; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const std::vector<std::string>& forwarded) const override {
    std::vector<FileEdit> edits;
    const std::string root = places.geminiHome + "/.gemini";
    editSettings(edits, *this, root + "/settings.json", places, root, bridge, forwarded,
                 Document{{"timeout", kToolTimeoutMs}});
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    return inspectSettings(*this, places, places.geminiHome + "/.gemini",
                           places.project + "/.gemini/settings.json");
  }
};

}  // namespace

const Agent& geminiAgent() {
  static const Gemini agent;
  return agent;
}

}  // namespace brisel::setup
