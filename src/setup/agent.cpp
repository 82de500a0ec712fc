#include "setup/agent.h"

namespace brisel::setup {

const Agent& claudeAgent();
const Agent& codexAgent();
const Agent& antigravityAgent();

const std::vector<const Agent*>& allAgents() {
  static const std::vector<const Agent*> agents = {&claudeAgent(), &codexAgent(),
                                                   &antigravityAgent()};
  return agents;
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
  hooks.push_back({agent.askEvent(), bridgeCommand(bridge, agent.name(), agent.askEvent()),
                   kAskHookTimeout, askMatcher});
  for (const std::string& event : forwarded) {
    if (event == agent.askEvent()) continue;
    hooks.push_back({event, bridgeCommand(bridge, agent.name(), event), std::nullopt, std::nullopt});
  }
  return hooks;
}

std::vector<const Document*> hooksMember(const Document& doc) {
  const auto it = doc.find("hooks");
  if (it == doc.end() || !it->is_object()) return {};
  return {&*it};
}

void collectHooks(AgentState& state, const std::string& path, const Places& places, bool user,
                  EventObjects events) {
  try {
    const ConfigFile file = readConfig(path, places.home);
    if (!file.exists) return;
    const Document doc = readDocument(file);
    for (const Document* found : events(doc)) {
      for (FoundHook& hook : findBridgeHooks(*found)) {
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

void addPlugin(AgentState& state, const Agent& agent, const std::string& id) {
  state.plugins.push_back(id);
  for (const std::string& event : agent.pluginEvents()) {
    WiredHook hook;
    hook.event = event;
    hook.bridge = "brisel-bridge";
    hook.args = {agent.name(), event};
    hook.command = "brisel-bridge " + agent.name() + " " + event;
    if (event == agent.askEvent()) hook.timeout = kAskHookTimeout;
    hook.source = "plugin " + id;
    state.hooks.push_back(std::move(hook));
  }
}

std::optional<WiredServer> jsonServer(const Document& doc, const std::string& source) {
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

void addEdit(std::vector<FileEdit>& edits, ConfigFile file, std::string after,
             const std::string& root) {
  if (file.exists ? after == file.text : after.empty()) return;
  checkWritable(file);
  edits.push_back({std::move(file), std::move(after), root});
}

}  // namespace brisel::setup
