// GitHub Copilot CLI: hooks in ~/.copilot/settings.json, each event a list
// of handlers ({"type": "command", "bash": ..., "timeoutSec": ...}; the
// default time-out, 30 s, is shorter than the bridge's wait), the MCP server
// in ~/.copilot/mcp-config.json ("timeout" in milliseconds). Its own
// camelCase permissionRequest event decides with {"behavior": ...}.
#include "setup/agents/agent.h"

namespace brisel::setup {

namespace {

class Copilot : public Agent {
 public:
  Copilot()
      : Agent({.name = "copilot",
               .events = {"permissionRequest", "notification", "sessionStart", "sessionEnd",
                          "userPromptSubmitted", "agentStop", "subagentStop", "preToolUse", "postToolUse",
                          "errorOccurred"},
               .defaultEvents = {"notification", "sessionStart", "sessionEnd", "userPromptSubmitted",
                                 "agentStop"},
               .pluginEvents = {"permissionRequest", "notification", "sessionStart", "sessionEnd",
                                "userPromptSubmitted", "agentStop"},
               .command = "copilot",
               .hookLayout = HookLayout{false, "bash", "timeoutSec", 1}}) {}
  std::vector<std::string> signs(const Places& places) const override { return {places.home + "/.copilot"}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.copilot";
    editDocument(edits, root + "/settings.json", places, root, [&](Document& doc) {
      setHooksMember(doc, *this, shortPath(root + "/settings.json", places.home), bridge, forwarded);
    });
    editDocument(edits, root + "/mcp-config.json", places, root, [&](Document& doc) {
      std::optional<Document> server;
      if (bridge) {
        // As `copilot mcp add brisel -- <bridge> mcp copilot` writes it.
        server = Document{{"tools", {"*"}},
                          {"type", "local"},
                          {"command", *bridge},
                          {"args", {"mcp", "copilot"}},
                          {"timeout", kToolTimeout * 1000}};
      }
      setJsonServer(doc, shortPath(root + "/mcp-config.json", places.home), server);
    });
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    const std::string root = places.home + "/.copilot";
    collectHooks(state, root + "/settings.json", places, true, hooksMember, hookLayout());
    try {
      // Our plugin, enabled as "brisel@<marketplace>", as Claude Code records it.
      addEnabledPlugins(state, *this, readDocument(readConfig(root + "/settings.json", places.home)));
      const ConfigFile config = readConfig(root + "/mcp-config.json", places.home);
      state.server = jsonServer(readDocument(config), config.shown, "timeout");
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }
};

}  // namespace

const Agent& copilotAgent() {
  static const Copilot agent;
  return agent;
}

}  // namespace brisel::setup
