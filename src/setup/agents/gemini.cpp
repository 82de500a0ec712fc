// Gemini CLI: hooks and the MCP server in ~/.gemini/settings.json (the
// folder that holds .gemini moves with $GEMINI_CLI_HOME), project hooks in
// .gemini/settings.json, our extension in ~/.gemini/extensions/brisel.
// Hook time-outs are in milliseconds, as is the MCP server's "timeout". Its
// hooks can deny a tool or ask, never allow one: the notch gets its alerts
// (the permission prompt comes as a Notification) and MCP questions only.
#include "setup/agents/agent.h"
#include "setup/agents/gemini_trust.h"

namespace brisel::setup {

namespace {

class Gemini : public Agent {
 public:
  Gemini()
      : Agent({.name = "gemini",
               .events = {"Notification", "SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent",
                          "BeforeTool", "AfterTool", "PreCompress"},
               .defaultEvents = {"Notification", "SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent"},
               .pluginEvents = {"Notification", "SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent"},
               .command = "gemini",
               .hookLayout = HookLayout{true, "command", "timeout", 1000},
               .acpCommand = {"gemini", "--acp"},
               .acpRegistryId = "gemini"}) {}
  // Antigravity keeps files in ~/.gemini too, but never these.
  std::vector<std::string> signs(const Places& places) const override {
    return {places.geminiHome + "/.gemini/settings.json", places.geminiHome + "/.gemini/oauth_creds.json"};
  }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.geminiHome + "/.gemini";
    editSettings(edits, *this, root + "/settings.json", places, root, bridge, forwarded,
                 Document{{"timeout", kToolTimeout * 1000}});
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    Document settings;
    AgentState state = inspectSettings(*this, places, places.geminiHome + "/.gemini",
                                       places.project + "/.gemini/settings.json", &settings);
    if (state.server || !state.plugins.empty()) checkFolderTrust(state, settings, places);
    return state;
  }

 private:
  /// With folder trust on, Gemini CLI connects to no MCP server in a folder
  /// the user has not trusted: doctor asks about the folder it runs in.
  static void checkFolderTrust(AgentState& state, const Document& settings, const Places& places) {
    const Document* enabled = &settings;
    for (const char* key : {"security", "folderTrust", "enabled"}) {
      if (!enabled->is_object() || !enabled->contains(key)) return;
      enabled = &(*enabled)[key];
    }
    if (*enabled != true) return;
    std::optional<bool> trusted;
    try {
      trusted = folderTrusted(readDocument(readConfig(places.geminiTrust, places.home)), places.project);
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
      return;
    }
    if (trusted.value_or(false)) return;
    const std::string folder = shortPath(places.project, places.home);
    state.warnings.emplace_back(
        "folder trust is on and " + folder + (trusted ? " is marked untrusted" : " is not trusted yet") +
            ": Gemini CLI connects to no MCP server there, brisel included",
        "run gemini in " + folder + " and trust the folder (/permissions changes it)");
  }
};

}  // namespace

const Agent& geminiAgent() {
  static const Gemini agent;
  return agent;
}

}  // namespace brisel::setup
