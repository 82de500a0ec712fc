// Claude Code: hooks and tool permissions in ~/.claude/settings.json, the
// MCP server at user scope in ~/.claude.json (where `claude mcp add --scope
// user` puts it), project hooks in .claude/settings.json and
// .claude/settings.local.json, plugins enabled in "enabledPlugins".
#include <algorithm>

#include "setup/agents/agent.h"

namespace brisel::setup {

namespace {

const char* const kTools[] = {"mcp__brisel__brisel_notify", "mcp__brisel__brisel_ask"};

class Claude : public Agent {
 public:
  Claude()
      : Agent({.name = "claude",
               .events = {"PermissionRequest", "Notification", "Stop", "SubagentStop", "SessionStart",
                          "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PreCompact"},
               .defaultEvents = {"Notification", "Stop", "SessionStart", "SessionEnd", "UserPromptSubmit"},
               .pluginEvents = {"PermissionRequest", "Notification", "Stop", "SessionStart", "SessionEnd",
                                "UserPromptSubmit"},
               .command = "claude",
               .acpCommand = {"claude-agent-acp"},
               .acpOlderNames = {"claude-code-acp"},
               .acpTitle = "Claude Agent",
               .acpRegistryId = "claude-acp"}) {}
  std::vector<std::string> signs(const Places& places) const override {
    return {places.home + "/.claude", places.home + "/.claude.json"};
  }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.claude";
    editDocument(edits, root + "/settings.json", places, root, [&](Document& doc) {
      const std::string where = places.home + "/.claude/settings.json";
      setHooksMember(doc, *this, shortPath(where, places.home), bridge, forwarded);

      Document& permissions = objectAt(doc, "permissions", shortPath(where, places.home));
      Document& allow = permissions["allow"];
      if (allow.is_null()) allow = Document::array();
      if (!allow.is_array()) {
        throw SetupError(shortPath(where, places.home) +
                         ": \"permissions\".\"allow\" is not a JSON array; nothing was changed");
      }
      for (const char* tool : kTools) {
        const auto it = std::find(allow.begin(), allow.end(), tool);
        if (bridge && it == allow.end()) allow.push_back(tool);
        if (!bridge && it != allow.end()) allow.erase(it);
      }
      dropIfEmpty(permissions, "allow");
      dropIfEmpty(doc, "permissions");
    });
    editDocument(edits, places.home + "/.claude.json", places, places.home, [&](Document& doc) {
      std::optional<Document> server;
      if (bridge) {
        server = Document{{"type", "stdio"},
                          {"command", *bridge},
                          {"args", {"mcp", "claude"}},
                          {"env", Document::object()}};
      }
      setJsonServer(doc, shortPath(places.home + "/.claude.json", places.home), server);
    });
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    collectHooks(state, places.home + "/.claude/settings.json", places, true, hooksMember);
    collectHooks(state, places.project + "/.claude/settings.json", places, false, hooksMember);
    collectHooks(state, places.project + "/.claude/settings.local.json", places, false, hooksMember);
    try {
      const ConfigFile settings = readConfig(places.home + "/.claude/settings.json", places.home);
      const Document doc = readDocument(settings);
      // Our plugin, enabled as "brisel@<marketplace>", wires its own hooks.
      addEnabledPlugins(state, *this, doc);
      const ConfigFile user = readConfig(places.home + "/.claude.json", places.home);
      const Document config = readDocument(user);
      state.server = jsonServer(config, user.shown);

      // The tools run without asking when "permissions"."allow" names them:
      // as mcp__brisel__<tool> from our server, and as
      // mcp__plugin_brisel_brisel__<tool> from the plugin's.
      const auto permissions = doc.find("permissions");
      const auto allowed = [&](const std::string& tool) {
        return permissions != doc.end() && permissions->is_object() && permissions->contains("allow") &&
               (*permissions)["allow"].is_array() &&
               std::find((*permissions)["allow"].begin(), (*permissions)["allow"].end(), tool) !=
                   (*permissions)["allow"].end();
      };
      for (const char* tool : kTools) {
        const std::string name = tool;
        const std::string fromPlugin = "mcp__plugin_brisel_brisel__" + name.substr(name.rfind("__") + 2);
        if ((state.server || state.plugins.empty()) && !allowed(name)) state.toolsToAllow.push_back(name);
        if (!state.plugins.empty() && !allowed(fromPlugin)) state.toolsToAllow.push_back(fromPlugin);
      }
      state.toolsAllowed = state.toolsToAllow.empty();
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }
};

}  // namespace

const Agent& claudeAgent() {
  static const Claude agent;
  return agent;
}

}  // namespace brisel::setup
