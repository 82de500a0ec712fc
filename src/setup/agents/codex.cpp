// Codex: hooks in $CODEX_HOME/hooks.json (~/.codex when unset), the MCP
// server as [mcp_servers.brisel] in $CODEX_HOME/config.toml, project hooks
// in .codex/hooks.json. Codex runs a hook only once the user has reviewed
// it; it records the review in config.toml as
// [hooks.state."<hooks.json path>:<event_in_snake_case>:<group>:<handler>"].
#include <toml++/toml.h>

#include "setup/agents/agent.h"
#include "setup/edit/toml_table.h"

namespace brisel::setup {

namespace {

const std::vector<std::string> kTable = {"mcp_servers", "brisel"};
const char kComment[] = "# The Brisel notch app (added by brisel-setup; `brisel-setup uninstall codex` removes it)";

std::string snakeCase(const std::string& event) {
  std::string out;
  for (char c : event) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class Codex : public Agent {
 public:
  Codex()
      : Agent({.name = "codex",
               .events = {"PermissionRequest", "SessionStart", "UserPromptSubmit", "Stop", "PreToolUse",
                          "PostToolUse", "SubagentStart", "SubagentStop", "PreCompact", "PostCompact",
                          "SessionEnd"},
               .defaultEvents = {"SessionStart", "UserPromptSubmit", "Stop"},
               .pluginEvents = {"PermissionRequest", "SessionStart", "UserPromptSubmit", "Stop"},
               .command = "codex",
               .defaultToolTimeout = 60,
               // The native binary: its npm launcher does not pass signals on.
               .acpCommand = {"codex-acp"},
               .acpRegistryId = "codex-acp"}) {}
  std::vector<std::string> signs(const Places& places) const override { return {places.codexHome}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string hooksPath = places.codexHome + "/hooks.json";
    editDocument(edits, hooksPath, places, places.codexHome, [&](Document& doc) {
      setHooksMember(doc, *this, shortPath(hooksPath, places.home), bridge, forwarded);
    });

    ConfigFile config = readConfig(places.codexHome + "/config.toml", places.home);
    checkToml(config.text, config.shown, "not valid TOML");
    std::string after;
    if (bridge) {
      after = setTomlTable(config.text, kTable,
                           {{"command", tomlString(*bridge)},
                            {"args", "[\"mcp\", \"codex\"]"},
                            {"tool_timeout_sec", std::to_string(kToolTimeout)}},
                           kComment);
      checkToml(after, config.shown,
                "holds mcp_servers.brisel in a form brisel-setup does not edit (change it by hand)");
      const toml::table table = toml::parse(after);
      if (table.at_path("mcp_servers.brisel.command").value<std::string>() != *bridge) {
        throw SetupError(config.shown +
                         ": holds mcp_servers.brisel in a form brisel-setup does not edit "
                         "(change it by hand); nothing was changed");
      }
    } else {
      after = removeTomlTable(config.text, kTable, kComment);
      checkToml(after, config.shown, "cannot remove mcp_servers.brisel cleanly");
    }
    addEdit(edits, std::move(config), std::move(after), places.codexHome);
    return edits;
  }

  std::string nextStep(const std::vector<FileEdit>& edits) const override {
    for (const FileEdit& edit : edits) {
      if (edit.file.path.size() >= 10 && edit.file.path.ends_with("/hooks.json")) {
        return "Codex runs new or changed hooks only after you review them: open Codex, "
               "type /hooks and trust the brisel-bridge hooks.";
      }
    }
    return {};
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    const std::string hooksPath = places.codexHome + "/hooks.json";
    collectHooks(state, hooksPath, places, true, hooksMember);
    collectHooks(state, places.project + "/.codex/hooks.json", places, false, hooksMember);
    try {
      const ConfigFile config = readConfig(places.codexHome + "/config.toml", places.home);
      checkToml(config.text, config.shown, "not valid TOML");
      const toml::table table = toml::parse(config.text);
      if (const toml::table* server = table.at_path("mcp_servers.brisel").as_table()) {
        WiredServer wired;
        wired.source = config.shown;
        wired.command = (*server)["command"].value_or(std::string());
        if (const toml::array* args = (*server)["args"].as_array()) {
          for (const toml::node& arg : *args) wired.args.push_back(arg.value_or(std::string()));
        }
        wired.toolTimeout = (*server)["tool_timeout_sec"].value<int64_t>();
        if (!wired.toolTimeout) {
          if (auto seconds = (*server)["tool_timeout_sec"].value<double>()) {
            wired.toolTimeout = static_cast<int64_t>(*seconds);
          }
        }
        state.server = std::move(wired);
      }
      // Our plugin, added as [plugins."brisel@<marketplace>"].
      if (const toml::table* plugins = table["plugins"].as_table()) {
        for (const auto& [id, entry] : *plugins) {
          const toml::table* settings = entry.as_table();
          if (id.str().rfind("brisel@", 0) == 0 && settings && (*settings)["enabled"].value_or(true)) {
            addPlugin(state, *this, std::string(id.str()));
          }
        }
      }
      // Reviews are keyed by the hooks file's path and the hook's place in it.
      for (const WiredHook& hook : state.hooks) {
        if (!hook.user) continue;
        const std::string key = hooksPath + ":" + snakeCase(hook.event) + ":" +
                                std::to_string(hook.group) + ":" + std::to_string(hook.handler);
        const toml::table* states = table.at_path("hooks.state").as_table();
        const toml::node* entry = states ? states->get(key) : nullptr;
        const bool reviewed = entry && entry->as_table() &&
                              (*entry->as_table())["trusted_hash"].is_string();
        state.reviews.emplace_back(hook.event, reviewed);
      }
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }
};

}  // namespace

const Agent& codexAgent() {
  static const Codex agent;
  return agent;
}

}  // namespace brisel::setup
