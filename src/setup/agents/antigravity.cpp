// Antigravity: hooks in ~/.gemini/config/hooks.json under a tag of their
// own ({"brisel": {"PreToolUse": [...]}}), the MCP server in
// ~/.gemini/config/mcp_config.json, project hooks in .agents/hooks.json.
#include "setup/agents/agent.h"

namespace brisel::setup {

namespace {

class Antigravity : public Agent {
 public:
  Antigravity()
      : Agent({.name = "antigravity",
               .events = {"PreToolUse", "PostToolUse", "SessionStart", "Stop"},
               .defaultEvents = {"Stop"},
               .command = "antigravity"}) {}
  // Gemini CLI keeps its files in ~/.gemini too, but never these.
  std::vector<std::string> signs(const Places& places) const override {
    return {places.home + "/.gemini/config", places.home + "/.gemini/antigravity",
            "/Applications/Antigravity.app"};
  }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.gemini";
    const std::string dir = root + "/config";
    editDocument(edits, dir + "/hooks.json", places, root, [&](Document& doc) {
      if (!bridge) {
        doc.erase("brisel");
        return;
      }
      const std::string shown = shortPath(dir + "/hooks.json", places.home);
      Document& tag = objectAt(doc, "brisel", shown);
      setBridgeHooks(tag, wantedHooks(*this, *bridge, forwarded, std::string(".*")), shown);
    });
    editDocument(edits, dir + "/mcp_config.json", places, root, [&](Document& doc) {
      std::optional<Document> server;
      if (bridge) server = Document{{"command", *bridge}, {"args", {"mcp", "antigravity"}}};
      setJsonServer(doc, shortPath(dir + "/mcp_config.json", places.home), server);
    });
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    // Every tag of the file counts: a hand-written one may run the bridge too.
    collectHooks(state, places.home + "/.gemini/config/hooks.json", places, true, everyTag);
    collectHooks(state, places.project + "/.agents/hooks.json", places, false, everyTag);
    try {
      const ConfigFile config = readConfig(places.home + "/.gemini/config/mcp_config.json", places.home);
      const Document doc = readDocument(config);
      state.server = jsonServer(doc, config.shown);
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }

 private:
  /// The events under every tag of a hooks file.
  static std::vector<const Document*> everyTag(const Document& doc) {
    std::vector<const Document*> tags;
    for (const auto& [tag, events] : doc.items()) tags.push_back(&events);
    return tags;
  }
};

}  // namespace

const Agent& antigravityAgent() {
  static const Antigravity agent;
  return agent;
}

}  // namespace brisel::setup
