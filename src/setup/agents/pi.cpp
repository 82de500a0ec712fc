// Pi: no hook commands and no prompts of its own, only extensions, every
// extensions/*.{js,ts} of its agent folder ($PI_CODING_AGENT_DIR, or
// ~/.pi/agent) and of a project's .pi. install writes the extension this
// project ships, with the bridge's path and its mode filled in ("ask" with
// --ask: the notch is asked before bash, edit and write; "tell" with
// --tell; with neither, the mode the extension has, "tell" for a new one), and
// the MCP server in the agent folder's mcp.json (Pi 1.x; 0.73 ignores the
// file). The extension is install's whole: one the user changed is never
// replaced, and uninstall leaves it.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/agents/agent.h"
#include "setup/agents/plugin_texts.h"
#include "setup/edit/plugin_file.h"

namespace brisel::setup {

namespace {

/// The extension's settings lines that install fills in.
const std::vector<std::string> kExtensionSettings = {"BRIDGE", "MODE"};

/// The settings of `text` when it is the extension this version ships, or
/// one an earlier version did, as copied by hand or as install filled it in.
std::optional<std::map<std::string, Document>> extensionSettings(const std::string& text) {
  if (auto settings = readPlugin(text, kPiExtension, kExtensionSettings)) return settings;
  for (const std::string& shipped : kPiExtensionEarlier) {
    if (auto settings = readPlugin(text, shipped, kExtensionSettings)) return settings;
  }
  return std::nullopt;
}

/// True when `text` is our extension, of this version or an earlier one.
bool isOurExtension(const std::string& text) {
  return text == kPiExtension ||
         std::find(kPiExtensionEarlier.begin(), kPiExtensionEarlier.end(), text) != kPiExtensionEarlier.end() ||
         extensionSettings(text).has_value();
}

/// True when `text` is our extension in the mode "ask".
bool extensionAsks(const std::string& text) {
  const auto settings = extensionSettings(text);
  return settings && settings->at("MODE") == "ask";
}

class Pi : public Agent {
 public:
  Pi()
      : Agent({.name = "pi",
               .events = {"session_start", "session_shutdown", "agent_settled", "agent_end"},
               .defaultEvents = {"session_start", "session_shutdown", "agent_settled", "agent_end"},
               .command = "pi",
               .defaultToolTimeout = 60,
               .takesAsk = true,
               .acpCommand = {"pi-acp"},
               .acpRegistryId = "pi-acp"}) {}

  std::vector<std::string> signs(const Places& places) const override { return {root(places)}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge, const Wiring& wiring) const override {
    std::vector<FileEdit> edits;
    ConfigFile file = readConfig(extensionPath(places), places.home);
    const bool ours = !file.exists || isOurExtension(file.text);
    if (bridge && !ours) {
      throw SetupError(file.shown + ": not the extension as brisel-setup wrote it (changed, or another file); "
                                    "nothing was changed: move it away, then install again");
    }
    if (!bridge && ours) addEdit(edits, std::move(file), {}, root(places));
    if (bridge) {
      // The user's choice stays until they make another: --ask, --tell.
      const bool asked = file.exists && extensionAsks(file.text);
      const bool asks = wiring.ask.value_or(asked);
      std::string note;
      if (file.exists && asks != asked) {
        note = asks ? "the notch now asks before bash, edit and write (install pi --tell to have it only told)"
                    : "the notch is now only told, and asks no more before bash, edit and write";
      }
      addEdit(edits, std::move(file), fillPlugin(kPiExtension, {{"BRIDGE", *bridge}, {"MODE", asks ? "ask" : "tell"}}),
              root(places));
      if (!edits.empty()) edits.back().note = note;
    }
    for (FileEdit& edit : edits) edit.backup = false;  // the whole file is ours
    editDocument(edits, mcpPath(places), places, root(places), [&](Document& doc) {
      std::optional<Document> server;
      // Above brisel_ask's wait, and its tools offered to the model itself.
      if (bridge) {
        server = Document{{"command", *bridge}, {"args", {"mcp", "pi"}}, {"timeout", kToolTimeout},
                          {"exposure", "direct"}};
      }
      setJsonServer(doc, shortPath(mcpPath(places), places.home), server);
    });
    for (FileEdit& edit : edits) edit.folderMode = 0700;  // Pi keeps its sessions there
    return edits;
  }

  std::string nextStep(const std::vector<FileEdit>&) const override {
    return "Pi loads the extension when it starts (in a running Pi: /reload)";
  }

  std::string leftAlone(const Places& places) const override {
    const ConfigFile file = readConfig(extensionPath(places), places.home);
    if (!file.exists || isOurExtension(file.text)) return {};
    return file.shown + " was changed since brisel-setup wrote it: left as it is; remove it by hand if it should go";
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    for (const std::string& folder : {places.piDir + "/extensions", places.project + "/.pi/extensions"}) {
      readExtensions(state, folder, places);
    }
    try {
      const ConfigFile config = readConfig(mcpPath(places), places.home);
      state.server = jsonServer(readDocument(config), config.shown, "timeout", 1);
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }

 private:
  /// Where missing folders are made from: ~/.pi for the default agent
  /// folder, else $PI_CODING_AGENT_DIR itself.
  std::string root(const Places& places) const {
    return places.piDir == places.home + "/.pi/agent" ? places.home + "/.pi" : places.piDir;
  }
  std::string extensionPath(const Places& places) const { return places.piDir + "/extensions/brisel.js"; }
  std::string mcpPath(const Places& places) const { return places.piDir + "/mcp.json"; }

  /// Our extension in every copy in `folder`: the events it forwards, and
  /// tool_call, on which the notch is asked in the mode "ask".
  void readExtensions(AgentState& state, const std::string& folder, const Places& places) const {
    for (const std::string& path : pluginFilesIn(folder)) {
      const std::optional<PluginCopy> copy = readPluginCopy(state, path, places, kPiExtension, kExtensionSettings);
      if (!copy) continue;
      const bool asks = copy->settings && copy->settings->at("MODE") == "ask";
      if (path == extensionPath(places)) state.asks = asks;
      std::vector<std::string> events = defaultEvents();
      events.insert(events.begin(), askEvent());
      addPluginHooks(state, *this, events, copy->bridge, copy->file.shown, path == extensionPath(places),
                     std::nullopt);
      state.notes.push_back(copy->file.shown + (asks ? ": the notch is asked before bash, edit and write"
                                                     : ": the notch is only told (install pi --ask to have it ask)"));
    }
  }
};

}  // namespace

const Agent& piAgent() {
  static const Pi agent;
  return agent;
}

}  // namespace brisel::setup
