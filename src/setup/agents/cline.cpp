// Cline's CLI: one executable hook file per event in ~/.cline/hooks (Cline
// runs the file named after the event, for up to 120 s), which can wait but
// never allow a tool; and plugins in ~/.cline/plugins, whose beforeTool can
// allow one but is given three seconds. So install writes the PreToolUse
// hook file, whose bridge asks the notch (only where Cline would) and
// records the answer, the plugin this project ships, which hands that
// answer to Cline, hook files for the forwarded events, and the MCP server
// in ~/.cline/data/settings/cline_mcp_settings.json ("timeout" in seconds,
// 60 when missing). The plugin and the hook files are install's whole: a
// file of that name that install did not write is never replaced.
#include <algorithm>

#include "setup/agents/agent.h"
#include "setup/edit/plugin_file.h"
#include "setup/agents/plugin_texts.h"

namespace brisel::setup {

namespace {

/// The plugin's hook, on which it picks up the answer.
constexpr const char kPickupEvent[] = "beforeTool";

/// How long Cline lets a hook file run, in seconds.
constexpr int64_t kClineHookTimeout = 120;

/// The first line of a hook file, and the comment that marks one as ours.
constexpr const char kClineHookShebang[] = "#!/bin/sh";
std::string hookComment(const std::string& event) {
  return "# Written by brisel-setup: Cline's " + event + " event, forwarded to the notch.";
}

/// The hook file install writes for `event`.
std::string hookFileText(const std::string& bridge, const std::string& event) {
  return std::string(kClineHookShebang) + "\n" + hookComment(event) + "\nexec " + bridgeCommand(bridge, "cline", event) + "\n";
}

/// The bridge a hook file of ours for `event` runs; nothing for a file
/// install did not write (or one changed since).
std::optional<std::string> hookFileBridge(const std::string& text, const std::string& event) {
  const std::string head = std::string(kClineHookShebang) + "\n" + hookComment(event) + "\nexec ";
  if (!text.starts_with(head) || !text.ends_with("\n")) return std::nullopt;
  // The bridge as the command line quotes it, if the rest is as install writes it.
  const std::vector<std::string> words = shellWords(std::string_view(text).substr(head.size()));
  if (words.empty() || text != hookFileText(words[0], event)) return std::nullopt;
  return words[0];
}

/// True when `text` is the shipped plugin, as copied by hand or as install
/// fills it in.
bool isOurClinePlugin(const std::string& text) {
  return text == kClinePlugin || readPlugin(text, kClinePlugin, {"BRIDGE"}).has_value();
}

class Cline : public Agent {
 public:
  Cline()
      : Agent({.name = "cline",
               .events = {"TaskStart", "TaskResume", "TaskCancel", "TaskComplete", "TaskError", "PreToolUse",
                          "PostToolUse", "UserPromptSubmit", "PreCompact", "SessionShutdown"},
               .defaultEvents = {"TaskStart", "TaskComplete", "TaskError", "TaskCancel", "UserPromptSubmit",
                                 "SessionShutdown"},
               .command = "cline",
               .defaultToolTimeout = 60}) {}
  std::vector<std::string> signs(const Places& places) const override { return {places.clineDir}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string& root = places.clineDir;
    // Whole files of ours: the plugin, then a hook file per event.
    std::vector<std::pair<std::string, std::string>> files;  // path, text (empty: none)
    files.emplace_back(pluginPath(places),
                       bridge ? fillPlugin(kClinePlugin, {{"BRIDGE", *bridge}}) : std::string());
    for (const std::string& event : events()) {
      const bool wanted = bridge && (event == askEvent() ||
                                     std::find(forwarded.begin(), forwarded.end(), event) != forwarded.end());
      files.emplace_back(hookPath(places, event), wanted ? hookFileText(*bridge, event) : std::string());
    }
    for (auto& [path, text] : files) {
      ConfigFile file = readConfig(path, places.home);
      if (file.exists && !isOurs(file)) {
        if (!bridge || text.empty()) continue;  // not ours to remove
        throw SetupError(file.shown + ": not the file brisel-setup writes (changed, or another file); nothing "
                                      "was changed: move it away" +
                         (path == pluginPath(places) ? std::string() : ", or leave its event out with --events") +
                         ", then install again");
      }
      if (!file.exists && text.empty()) continue;
      const bool hookFile = path != pluginPath(places);
      const size_t before = edits.size();
      addEdit(edits, std::move(file), std::move(text), root);
      if (edits.size() > before && hookFile) edits.back().mode = 0755;  // Cline runs it
    }
    for (FileEdit& edit : edits) edit.backup = false;  // the whole file is ours
    editDocument(edits, mcpPath(places), places, root, [&](Document& doc) {
      std::optional<Document> server;
      if (bridge) {
        server = Document{{"command", *bridge}, {"args", {"mcp", "cline"}}, {"timeout", kToolTimeout}};
      }
      setJsonServer(doc, shortPath(mcpPath(places), places.home), server);
    });
    return edits;
  }

  std::string nextStep(const std::vector<FileEdit>&) const override {
    return "the notch asks only while Cline's auto-approve is off: \"toolAutoApprove\": false in its "
           "global-settings.json";
  }

  std::string leftAlone(const Places& places) const override {
    std::string left;
    std::vector<std::string> paths{pluginPath(places)};
    for (const std::string& event : events()) paths.push_back(hookPath(places, event));
    for (const std::string& path : paths) {
      // A copy of ours changed since; a hook of the user's own is not ours to mention.
      const ConfigFile file = readConfig(path, places.home);
      const bool mentionsUs = file.text.find("brisel-setup") != std::string::npos ||
                              file.text.find("brisel-bridge") != std::string::npos;
      if (file.exists && mentionsUs && !isOurs(file)) left += (left.empty() ? "" : ", ") + file.shown;
    }
    if (left.empty()) return {};
    return left + " changed since brisel-setup wrote it: left as it is; remove it by hand if it should go";
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    for (const std::string& folder : {places.clineDir + "/plugins", places.project + "/.cline/plugins"}) {
      readPlugins(state, folder, places);
    }
    for (const std::string& event : events()) {
      const std::string path = hookPath(places, event);
      if (!firstRead(state, path)) continue;
      try {
        const ConfigFile file = readConfig(path, places.home);
        const std::optional<std::string> bridge = hookFileBridge(file.text, event);
        if (!bridge) continue;
        addPluginHooks(state, *this, {event}, *bridge, file.shown, true, kClineHookTimeout);
      } catch (const SetupError& e) {
        state.unreadable.push_back(e.what());
      }
    }
    const bool asks = std::any_of(state.hooks.begin(), state.hooks.end(),
                                  [&](const WiredHook& hook) { return hook.event == askEvent(); });
    if (asks && !pluginFound(state)) {
      state.warnings.emplace_back("no Brisel plugin in " + shortPath(places.clineDir + "/plugins", places.home) +
                                      ": the notch asks, but its answer never reaches Cline",
                                  "brisel-setup install cline");
    }
    try {
      const ConfigFile config = readConfig(mcpPath(places), places.home);
      state.server = jsonServer(readDocument(config), config.shown, "timeout", 1);
      readAutoApprove(state, places);
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }

 private:
  std::string pluginPath(const Places& places) const { return places.clineDir + "/plugins/brisel.js"; }
  std::string hookPath(const Places& places, const std::string& event) const {
    return places.clineDir + "/hooks/" + event;
  }
  std::string mcpPath(const Places& places) const { return places.clineData + "/settings/cline_mcp_settings.json"; }

  /// True for the plugin or a hook file as install writes them.
  bool isOurs(const ConfigFile& file) const {
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    if (name == "brisel.js") return isOurClinePlugin(file.text);
    return hookFileBridge(file.text, name).has_value();
  }

  /// True once a copy of our plugin was found for `state`.
  static bool pluginFound(const AgentState& state) {
    return std::any_of(state.hooks.begin(), state.hooks.end(),
                       [](const WiredHook& hook) { return hook.event == kPickupEvent; });
  }

  /// Our plugin, the first copy in `folder` (a second copy changes
  /// nothing: the first one to ask takes the answer): a hook on beforeTool,
  /// where it picks up the answer.
  void readPlugins(AgentState& state, const std::string& folder, const Places& places) const {
    for (const std::string& path : pluginFilesIn(folder)) {
      if (pluginFound(state)) return;
      const std::optional<PluginCopy> copy = readPluginCopy(state, path, places, kClinePlugin, {"BRIDGE"});
      if (!copy) continue;
      // Cline gives it three seconds; there the bridge answers at once.
      addPluginHooks(state, *this, {kPickupEvent}, copy->bridge, copy->file.shown, path == pluginPath(places),
                     std::nullopt);
    }
  }

  /// Cline approves every tool call on its own unless its saved
  /// "toolAutoApprove" is false (a run's --auto-approve false reaches the
  /// bridge only where that run's own process hosts it, not Cline's hub).
  void readAutoApprove(AgentState& state, const Places& places) const {
    const ConfigFile file = readConfig(places.clineSettings, places.home);
    const Document settings = Document::parse(file.text, nullptr, false);
    const bool off = settings.is_object() && settings.contains("toolAutoApprove") &&
                     settings["toolAutoApprove"] == false;
    if (off) return;
    state.warnings.emplace_back(
        std::string("Cline's auto-approve is on (") +
            (file.exists && settings.contains("toolAutoApprove") ? "\"toolAutoApprove\" in " + file.shown
                                                                 : "its default") +
            "): it runs every tool without asking, so the notch is never asked",
        "set \"toolAutoApprove\": false in " + file.shown);
  }
};

}  // namespace

const Agent& clineAgent() {
  static const Cline agent;
  return agent;
}

}  // namespace brisel::setup
