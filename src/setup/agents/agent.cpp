#include "setup/agents/agent.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "hook/agent_kinds.h"
#include "setup/edit/plugin_file.h"
#include "setup/machine/places.h"

namespace brisel::setup {

const Agent& claudeAgent();
const Agent& codexAgent();
const Agent& antigravityAgent();
const Agent& geminiAgent();
const Agent& copilotAgent();
const Agent& qwenAgent();
const Agent& droidAgent();
const Agent& opencodeAgent();
const Agent& kiloAgent();
const Agent& clineAgent();
const Agent& piAgent();

std::string Agent::title() const {
  if (!facts_.title.empty()) return facts_.title;
  const AgentKind* kind = findAgentKind(name());
  return kind ? std::string(kind->title) : name();
}

std::string Agent::askEvent() const {
  const AgentKind* kind = findAgentKind(name());
  return kind ? std::string(kind->askEvent) : std::string();
}

const std::vector<const Agent*>& allAgents() {
  static const std::vector<const Agent*> agents = {&claudeAgent(), &codexAgent(), &antigravityAgent(),
                                                   &geminiAgent(), &copilotAgent(), &qwenAgent(),
                                                   &droidAgent(), &opencodeAgent(), &kiloAgent(),
                                                   &clineAgent(), &piAgent()};
  return agents;
}

bool nothingWired(const AgentState& state) {
  return state.hooks.empty() && !state.server && state.plugins.empty() && state.unreadable.empty() &&
         state.notes.empty() && state.failures.empty();
}

bool onThisMachine(const Agent& agent, const Places& places) {
  for (const std::string& sign : agent.signs(places)) {
    if (::access(sign.c_str(), F_OK) == 0) return true;
  }
  return findOnPath(agent.command()).has_value();
}

const Agent* findAgent(const std::string& name) {
  for (const Agent* agent : allAgents()) {
    if (agent->name() == name) return agent;
  }
  return nullptr;
}

std::vector<HookSpec> wantedHooks(const Agent& agent, const std::string& bridge,
                                  const std::vector<std::string>& forwarded,
                                  const std::optional<std::string>& askMatcher) {
  std::vector<HookSpec> hooks;
  if (!agent.askEvent().empty()) {
    hooks.push_back({agent.askEvent(), bridgeCommand(bridge, agent.name(), agent.askEvent()),
                     kAskHookTimeout, askMatcher});
  }
  for (const std::string& event : forwarded) {
    if (event == agent.askEvent()) continue;
    hooks.push_back({event, bridgeCommand(bridge, agent.name(), event), std::nullopt, std::nullopt});
  }
  return hooks;
}

void setHooksMember(Document& doc, const Agent& agent, const std::string& shown, const std::string* bridge,
                    const std::vector<std::string>& forwarded, const std::optional<std::string>& askMatcher) {
  setBridgeHooks(objectAt(doc, "hooks", shown),
                 bridge ? wantedHooks(agent, *bridge, forwarded, askMatcher) : std::vector<HookSpec>{}, shown,
                 agent.hookLayout());
  dropIfEmpty(doc, "hooks");
}

std::vector<const Document*> hooksMember(const Document& doc) {
  const auto it = doc.find("hooks");
  if (it == doc.end() || !it->is_object()) return {};
  return {&*it};
}

bool firstRead(AgentState& state, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return true;
  const std::pair<uint64_t, uint64_t> id{info.st_dev, info.st_ino};
  if (std::find(state.hookFiles.begin(), state.hookFiles.end(), id) != state.hookFiles.end()) return false;
  state.hookFiles.push_back(id);
  return true;
}

void collectHooks(AgentState& state, const std::string& path, const Places& places, bool user,
                  EventObjects events, const HookLayout& layout) {
  if (!firstRead(state, path)) return;
  try {
    const ConfigFile file = readConfig(path, places.home);
    if (!file.exists) return;
    const Document doc = readDocument(file);
    for (const Document* found : events(doc)) {
      for (FoundHook& hook : findBridgeHooks(*found, layout)) {
        WiredHook wired;
        static_cast<FoundHook&>(wired) = std::move(hook);
        wired.source = file.shown;
        wired.user = user;
        state.hooks.push_back(std::move(wired));
      }
    }
  } catch (const SetupError& e) {
    state.unreadable.push_back(e.what());
  }
}

void addPluginHooks(AgentState& state, const Agent& agent, const std::vector<std::string>& events,
                    const std::string& bridge, const std::string& source, bool user,
                    std::optional<int64_t> askTimeout) {
  for (const std::string& event : events) {
    WiredHook hook;
    hook.event = event;
    hook.bridge = bridge;
    hook.args = {agent.name(), event};
    hook.command = bridgeCommand(bridge, agent.name(), event);
    if (event == agent.askEvent()) hook.timeout = askTimeout;
    hook.source = source;
    hook.user = user;
    state.hooks.push_back(std::move(hook));
  }
}

std::optional<PluginCopy> readPluginCopy(AgentState& state, const std::string& path, const Places& places,
                                         const std::string& shipped, const std::vector<std::string>& names) {
  if (!firstRead(state, path)) return std::nullopt;
  PluginCopy copy;
  try {
    copy.file = readConfig(path, places.home);
  } catch (const SetupError& e) {
    state.unreadable.push_back(e.what());
    return std::nullopt;
  }
  copy.settings = readPlugin(copy.file.text, shipped, names);
  if (copy.settings) {
    const auto bridge = copy.settings->find("BRIDGE");
    if (bridge != copy.settings->end() && bridge->second.is_string()) copy.bridge = bridge->second.get<std::string>();
  } else if (copy.file.text != shipped && copy.file.text.find("brisel-bridge") == std::string::npos) {
    return std::nullopt;  // someone else's plugin
  }
  return copy;
}

void addPlugin(AgentState& state, const Agent& agent, const std::string& id,
               const std::string& kind) {
  state.plugins.push_back(kind + " " + id);
  addPluginHooks(state, agent, agent.pluginEvents(), "brisel-bridge", kind + " " + id, false, kAskHookTimeout);
}

std::optional<WiredServer> jsonServer(const Document& doc, const std::string& source,
                                      const std::string& timeoutKey, int64_t perSecond) {
  const auto servers = doc.find("mcpServers");
  if (servers == doc.end() || !servers->is_object()) return std::nullopt;
  const auto server = servers->find("brisel");
  if (server == servers->end() || !server->is_object()) return std::nullopt;
  WiredServer wired;
  wired.source = source;
  wired.command = server->value("command", "");
  if (server->contains("args") && (*server)["args"].is_array()) {
    for (const auto& arg : (*server)["args"]) {
      if (arg.is_string()) wired.args.push_back(arg.get<std::string>());
    }
  }
  if (!timeoutKey.empty() && server->contains(timeoutKey) && (*server)[timeoutKey].is_number()) {
    wired.toolTimeout = wholeSeconds((*server)[timeoutKey].get<int64_t>(), perSecond);
  }
  return wired;
}

void setJsonServer(Document& doc, const std::string& shown, const std::optional<Document>& entry) {
  Document& servers = objectAt(doc, "mcpServers", shown);
  if (entry) {
    servers["brisel"] = *entry;
  } else {
    servers.erase("brisel");
  }
  dropIfEmpty(doc, "mcpServers");
}

void editSettings(std::vector<FileEdit>& edits, const Agent& agent, const std::string& path,
                  const Places& places, const std::string& root, const std::string* bridge,
                  const std::vector<std::string>& forwarded, const Document& extra) {
  editDocument(edits, path, places, root, [&](Document& doc) {
    const std::string shown = shortPath(path, places.home);
    setHooksMember(doc, agent, shown, bridge, forwarded);
    std::optional<Document> server;
    if (bridge) {
      server = Document{{"command", *bridge}, {"args", {"mcp", agent.name()}}};
      for (const auto& [key, value] : extra.items()) (*server)[key] = value;
    }
    setJsonServer(doc, shown, server);
  });
}

void addEnabledPlugins(AgentState& state, const Agent& agent, const Document& settings) {
  const auto plugins = settings.find("enabledPlugins");
  if (plugins == settings.end() || !plugins->is_object()) return;
  for (const auto& [id, enabled] : plugins->items()) {
    if (id.rfind("brisel@", 0) == 0 && enabled == true) addPlugin(state, agent, id);
  }
}

AgentState inspectSettings(const Agent& agent, const Places& places, const std::string& root,
                           const std::string& projectSettings, Document* settings) {
  AgentState state;
  collectHooks(state, root + "/settings.json", places, true, hooksMember, agent.hookLayout());
  collectHooks(state, projectSettings, places, false, hooksMember, agent.hookLayout());
  if (::access((root + "/extensions/brisel").c_str(), F_OK) == 0) {
    bool disabled = false;
    try {
      // {"brisel": {"overrides": ["!<home>/*"]}}: disabled for the user
      // (`extensions disable brisel`); "<home>/*" is enabled.
      const Document enablement =
          readDocument(readConfig(root + "/extensions/extension-enablement.json", places.home));
      const auto entry = enablement.find("brisel");
      if (entry != enablement.end() && entry->is_object() && entry->contains("overrides") &&
          (*entry)["overrides"].is_array()) {
        for (const auto& rule : (*entry)["overrides"]) disabled = disabled || rule == "!" + places.home + "/*";
      }
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    if (!disabled) addPlugin(state, agent, "brisel", "extension");
  }
  try {
    const ConfigFile file = readConfig(root + "/settings.json", places.home);
    const Document doc = readDocument(file);
    state.server = jsonServer(doc, file.shown, "timeout");
    if (settings) *settings = doc;
  } catch (const SetupError& e) {
    state.unreadable.push_back(e.what());
  }
  return state;
}

void addEdit(std::vector<FileEdit>& edits, ConfigFile file, std::string after,
             const std::string& root) {
  if (file.exists ? after == file.text : after.empty()) return;
  checkWritable(file);
  edits.push_back({std::move(file), std::move(after), root});
}

}  // namespace brisel::setup
