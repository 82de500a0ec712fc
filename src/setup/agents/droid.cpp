// Factory's Droid: hooks in Claude Code's grouped shape (time-outs in
// seconds) in ~/.factory/settings.json, project hooks in
// .factory/settings.json, the MCP server in ~/.factory/mcp.json as
// `droid mcp add` writes it, plugins (Claude Code's layout) enabled in
// "enabledPlugins". It has no permission event: PreToolUse decides
// with "permissionDecision", and fires for every tool, so ours is wired for
// its shell tool, Execute, alone (the bridge asks only for a command whose
// risk level is above the session's autonomy).
#include "hook/rules/droid.h"
#include "setup/agents/agent.h"

namespace brisel::setup {

namespace {

class Droid : public Agent {
 public:
  Droid()
      : Agent({.name = "droid",
               .events = {"PreToolUse", "PostToolUse", "Notification", "UserPromptSubmit", "Stop",
                          "SubagentStop", "PreCompact", "SessionStart", "SessionEnd"},
               .defaultEvents = {"Notification", "Stop", "SessionStart", "SessionEnd", "UserPromptSubmit"},
               .pluginEvents = {"PreToolUse", "Notification", "Stop", "SessionStart", "SessionEnd",
                                "UserPromptSubmit"},
               .command = "droid"}) {}
  std::vector<std::string> signs(const Places& places) const override { return {places.home + "/.factory"}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.factory";
    editDocument(edits, root + "/settings.json", places, root, [&](Document& doc) {
      setHooksMember(doc, *this, shortPath(root + "/settings.json", places.home), bridge, forwarded,
                     std::string(kDroidShellTool));
    });
    editDocument(edits, root + "/mcp.json", places, root, [&](Document& doc) {
      std::optional<Document> server;
      if (bridge) {
        server = Document{{"type", "stdio"}, {"command", *bridge}, {"args", {"mcp", "droid"}}};
      }
      setJsonServer(doc, shortPath(root + "/mcp.json", places.home), server);
    });
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    const std::string root = places.home + "/.factory";
    collectHooks(state, root + "/settings.json", places, true, hooksMember);
    collectHooks(state, places.project + "/.factory/settings.json", places, false, hooksMember);
    try {
      // Our plugin, enabled as "brisel@<marketplace>", as Claude Code records it.
      addEnabledPlugins(state, *this, readDocument(readConfig(root + "/settings.json", places.home)));
      const ConfigFile config = readConfig(root + "/mcp.json", places.home);
      state.server = jsonServer(readDocument(config), config.shown);
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }
};

}  // namespace

const Agent& droidAgent() {
  static const Droid agent;
  return agent;
}

}  // namespace brisel::setup
