// OpenCode, and Kilo Code's CLI on the same engine: no hook commands, only
// JavaScript plugins, every {plugin,plugins}/*.{js,ts} of a config folder
// ($XDG_CONFIG_HOME/opencode or .../kilo; a project's .opencode or .kilo).
// install writes the plugin this project ships into the global plugins
// folder with the bridge's path, the agent and the events filled in; the
// plugin adds the MCP server itself (its "config" hook), so the user's
// JSON/JSONC is never edited. uninstall removes the plugin only while it is
// what install wrote.
#include <algorithm>

#include "setup/agents/agent.h"
#include "setup/agents/plugin_texts.h"
#include "setup/edit/plugin_file.h"

namespace brisel::setup {

namespace {

/// The plugin's settings lines that install fills in.
const std::vector<std::string> kSettings = {"BRIDGE", "AGENT", "FORWARDED"};

/// An agent's configuration, parsed the way these agents read it (comments
/// allowed); nothing when it is missing or not an object.
std::optional<Document> readJsonc(const std::string& path, const Places& places) {
  try {
    const ConfigFile file = readConfig(path, places.home);
    if (!file.exists) return std::nullopt;
    Document doc = Document::parse(file.text, nullptr, false, true);
    if (!doc.is_object()) return std::nullopt;
    return doc;
  } catch (const SetupError&) {
    return std::nullopt;
  }
}

/// True when `text` is the shipped plugin, as copied by hand or as install
/// fills it in.
bool isOurPlugin(const std::string& text) {
  return text == kOpenCodePlugin || readPlugin(text, kOpenCodePlugin, kSettings).has_value();
}

/// True when a permission rule (a string, or an object of patterns) lets
/// everything through without asking.
bool allowsAll(const Document& rule) {
  if (rule.is_string()) return rule == "allow";
  if (!rule.is_object()) return false;
  const auto every = rule.find("*");
  return every != rule.end() && *every == "allow" && rule.size() == 1;
}

/// The events the plugin forwards.
const std::vector<std::string> kEvents = {"session.idle", "session.error", "question.asked", "permission.replied"};

class OpenCodeEngine : public Agent {
 public:
  /// Without a "timeout" a tool call fails after 60 s.
  OpenCodeEngine(const std::string& name, std::string project, std::vector<std::string> configs)
      : Agent({.name = name,
               .events = kEvents,
               .defaultEvents = kEvents,
               .command = name,
               .defaultToolTimeout = 60,
               .acpCommand = {name, "acp"},
               .acpRegistryId = name}),
        project_(std::move(project)),
        configs_(std::move(configs)) {}

  std::vector<std::string> signs(const Places& places) const override { return {root(places)}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    ConfigFile file = readConfig(pluginPath(places), places.home);
    const bool ours = !file.exists || isOurPlugin(file.text);
    if (!bridge) {
      if (ours) addEdit(edits, std::move(file), {}, places.xdgConfig);
      return edits;
    }
    if (!ours) {
      throw SetupError(file.shown + ": not the plugin as brisel-setup wrote it (changed, or another file); nothing "
                                    "was changed: move it away, then install again");
    }
    std::vector<std::string> events;
    for (const std::string& event : this->events()) {
      if (std::find(forwarded.begin(), forwarded.end(), event) != forwarded.end()) events.push_back(event);
    }
    std::string text = fillPlugin(kOpenCodePlugin, {{"BRIDGE", *bridge}, {"AGENT", name()}, {"FORWARDED", events}});
    addEdit(edits, std::move(file), std::move(text), places.xdgConfig);
    for (FileEdit& edit : edits) edit.backup = false;  // the whole file is ours
    return edits;
  }

  std::string nextStep(const std::vector<FileEdit>&) const override {
    return title() + " loads the plugin when it starts; the notch asks for what its \"permission\" settings set to "
                    "\"ask\"";
  }

  std::string leftAlone(const Places& places) const override {
    const ConfigFile file = readConfig(pluginPath(places), places.home);
    if (!file.exists || isOurPlugin(file.text)) return {};
    return file.shown + " was changed since brisel-setup wrote it: left as it is; remove it by hand if it should go";
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    const std::string global = root(places);
    const std::string local = places.project + "/" + project_;
    for (const std::string& folder : {global + "/plugins", global + "/plugin", local + "/plugins", local + "/plugin"}) {
      readPlugins(state, folder, places);
    }
    // The MCP server: the user's own "brisel" entry wins over the plugin's.
    std::vector<std::string> configs;
    for (const std::string& config : configs_) configs.push_back(global + "/" + config);
    for (const std::string& folder : {places.project, local}) {
      for (const std::string& config : configs_) {
        if (config != "config.json") configs.push_back(folder + "/" + config);  // a global name only
      }
    }
    for (const std::string& path : configs) {
      const std::optional<Document> doc = readJsonc(path, places);
      if (!doc) continue;
      readConfigFile(state, *doc, shortPath(path, places.home));
    }
    return state;
  }

 private:
  std::string root(const Places& places) const { return places.xdgConfig + "/" + name(); }
  std::string pluginPath(const Places& places) const { return root(places) + "/plugins/brisel.js"; }

  /// Our plugin in every copy in `folder`, with the events each forwards.
  void readPlugins(AgentState& state, const std::string& folder, const Places& places) const {
    for (const std::string& path : pluginFilesIn(folder)) {
      const std::optional<PluginCopy> copy = readPluginCopy(state, path, places, kOpenCodePlugin, kSettings);
      if (!copy) continue;
      // What install wrote forwards its own events; a hand copy of the
      // shipped file, or a copy changed since, the events as shipped.
      std::vector<std::string> events = defaultEvents();
      if (copy->settings) {
        events.clear();
        for (const auto& event : copy->settings->at("FORWARDED")) {
          if (event.is_string()) events.push_back(event.get<std::string>());
        }
      }
      // The plugin waits on the bridge as long as it takes: no time-out.
      events.insert(events.begin(), askEvent());
      addPluginHooks(state, *this, events, copy->bridge, copy->file.shown, path == pluginPath(places),
                     std::nullopt);
      if (!state.server) state.server = WiredServer{copy->file.shown, copy->bridge, {"mcp", name()}, 90};
    }
  }

  /// What a configuration file adds: an MCP entry of the user's that runs
  /// the bridge, and permissions that never ask.
  void readConfigFile(AgentState& state, const Document& doc, const std::string& shown) const {
    if (const auto mcp = doc.find("mcp"); mcp != doc.end() && mcp->is_object()) {
      for (const auto& [key, entry] : mcp->items()) {
        if (!entry.is_object()) continue;
        const auto command = entry.find("command");
        if (command == entry.end() || !command->is_array() || command->empty() || !(*command)[0].is_string()) continue;
        const std::string program = (*command)[0].get<std::string>();
        if (key == "brisel") {
          // The plugin leaves the user's own entry in place.
          WiredServer server{shown, program, {}, std::nullopt};
          for (size_t i = 1; i < command->size(); ++i) {
            if ((*command)[i].is_string()) server.args.push_back((*command)[i].get<std::string>());
          }
          if (entry.contains("timeout") && entry["timeout"].is_number()) {
            server.toolTimeout = wholeSeconds(entry["timeout"].get<int64_t>(), 1000);
          }
          state.server = server;
        } else if (program == "brisel-bridge" || program.ends_with("/brisel-bridge")) {
          state.warnings.emplace_back("MCP server \"" + key + "\" in " + shown +
                                          " runs brisel-bridge too: brisel_notify and brisel_ask are offered twice",
                                      "remove \"" + key + "\" from \"mcp\" in " + shown +
                                          " (the plugin adds the server as brisel)");
        }
      }
    }
    const auto permission = doc.find("permission");
    if (permission == doc.end()) return;
    // Commands follow the rule for bash, else the one for "*".
    const bool all = allowsAll(*permission);
    std::string rule;
    if (permission->is_object() && permission->contains("bash")) {
      if (allowsAll((*permission)["bash"])) rule = " for bash";
    } else if (permission->is_object() && permission->contains("*") && allowsAll((*permission)["*"])) {
      rule = " for \"*\"";
    }
    if (all || !rule.empty()) {
      state.warnings.emplace_back(shown + " sets \"permission\"" + rule + " to \"allow\": " + title() + " runs " +
                                      (all ? "every tool" : "every command") +
                                      " without asking, so the notch is never asked",
                                  "set it to \"ask\" in " + shown + ", or leave it out");
    }
  }

  std::string project_;               ///< A project's config folder.
  std::vector<std::string> configs_;  ///< Its configuration files, in a config folder or a project.
};

}  // namespace

const Agent& opencodeAgent() {
  static const OpenCodeEngine agent("opencode", ".opencode",
                                    {"opencode.json", "opencode.jsonc", "config.json"});
  return agent;
}

const Agent& kiloAgent() {
  static const OpenCodeEngine agent("kilo", ".kilo",
                                    {"kilo.json", "kilo.jsonc", "opencode.json", "opencode.jsonc"});
  return agent;
}

}  // namespace brisel::setup
