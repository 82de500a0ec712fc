// Qwen Code: hooks (in Claude Code's shape, time-outs in seconds) and the
// MCP server (its "timeout" in milliseconds) in ~/.qwen/settings.json,
// project hooks in .qwen/settings.json, our extension in
// ~/.qwen/extensions/brisel. It asks the user on PermissionRequest, in its
// interactive UI; in -p mode it refuses such a tool before any hook runs.
#include "setup/agent.h"

namespace brisel::setup {

namespace {

/// The MCP tool time-out written, in milliseconds: brisel_ask waits 60 s.
constexpr int64_t kToolTimeoutMs = 90000;

class Qwen : public Agent {
 public:
  std::string name() const override { return "qwen"; }
  std::string title() const override { return "Qwen Code"; }
  std::string askEvent() const override { return "PermissionRequest"; }
  std::vector<std::string> events() const override {
    return {"PermissionRequest", "Notification", "Stop", "SubagentStop", "SessionStart", "SessionEnd",
            "UserPromptSubmit", "PreToolUse", "PostToolUse", "PreCompact"};
  }
  std::vector<std::string> defaultEvents() const override {
    return {"Notification", "Stop", "SessionStart", "SessionEnd", "UserPromptSubmit"};
  }
  std::vector<std::string> pluginEvents() const override {
    return {"PermissionRequest", "Notification", "Stop", "SessionStart", "SessionEnd", "UserPromptSubmit"};
  }
  std::vector<std::string> signs(const Places& places) const override { return {places.home + "/.qwen"}; }
  std::string command() const override { return "qwen"; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const std::vector<std::string>& forwarded) const override {
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.qwen";
    editSettings(edits, *this, root + "/settings.json", places, root, bridge, forwarded,
                 Document{{"timeout", kToolTimeoutMs}});
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    AgentState state;
    const std::string root = places.home + "/.qwen";
    collectHooks(state, root + "/settings.json", places, true, hooksMember);
    collectHooks(state, places.project + "/.qwen/settings.json", places, false, hooksMember);
    addExtension(state, *this, root + "/extensions", root + "/extensions/extension-enablement.json", places);
    try {
      const ConfigFile settings = readConfig(root + "/settings.json", places.home);
      const Document doc = readDocument(settings);
      state.server = jsonServer(doc, settings.shown, "timeout");
      // Qwen Code starts in "auto" approval mode unless told otherwise: its
      // classifier may approve a tool before the PermissionRequest hook runs.
      const auto tools = doc.find("tools");
      const bool chosen = tools != doc.end() && tools->is_object() && tools->contains("approvalMode") &&
                          (*tools)["approvalMode"] != "auto";
      if (!state.hooks.empty() && !chosen) {
        state.warnings.emplace_back(
            "approval mode auto: Qwen Code's classifier may approve a tool before the notch is asked",
            "set \"tools\": {\"approvalMode\": \"default\"} in " + settings.shown +
                ", or start qwen with --approval-mode default");
      }
    } catch (const SetupError& e) {
      state.unreadable.push_back(e.what());
    }
    return state;
  }
};

}  // namespace

const Agent& qwenAgent() {
  static const Qwen agent;
  return agent;
}

}  // namespace brisel::setup
