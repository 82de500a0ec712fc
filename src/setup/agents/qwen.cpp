// Qwen Code: hooks (in Claude Code's shape, time-outs in seconds) and the
// MCP server (its "timeout" in milliseconds) in ~/.qwen/settings.json,
// project hooks in .qwen/settings.json, our extension in
// ~/.qwen/extensions/brisel. It asks the user on PermissionRequest, in its
// interactive UI; in -p mode it refuses such a tool before any hook runs.
#include "setup/agents/agent.h"

namespace brisel::setup {

namespace {

class Qwen : public Agent {
 public:
  Qwen()
      : Agent({.name = "qwen",
               .events = {"PermissionRequest", "Notification", "Stop", "SubagentStop", "SessionStart",
                          "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PreCompact"},
               .defaultEvents = {"Notification", "Stop", "SessionStart", "SessionEnd", "UserPromptSubmit"},
               .pluginEvents = {"PermissionRequest", "Notification", "Stop", "SessionStart", "SessionEnd",
                                "UserPromptSubmit"},
               .command = "qwen",
               .acpCommand = {"qwen", "--acp"},
               .acpRegistryId = "qwen-code"}) {}
  std::vector<std::string> signs(const Places& places) const override { return {places.home + "/.qwen"}; }

  std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                             const Wiring& wiring) const override {
    const std::vector<std::string>& forwarded = wiring.forwarded;
    std::vector<FileEdit> edits;
    const std::string root = places.home + "/.qwen";
    editSettings(edits, *this, root + "/settings.json", places, root, bridge, forwarded,
                 Document{{"timeout", kToolTimeout * 1000}});
    return edits;
  }

  AgentState inspect(const Places& places) const override {
    const std::string root = places.home + "/.qwen";
    Document settings;
    AgentState state =
        inspectSettings(*this, places, root, places.project + "/.qwen/settings.json", &settings);
    // Qwen Code starts in "auto" approval mode unless told otherwise: its
    // classifier may approve a tool before the PermissionRequest hook runs.
    const auto tools = settings.find("tools");
    const bool chosen = tools != settings.end() && tools->is_object() && tools->contains("approvalMode") &&
                        (*tools)["approvalMode"] != "auto";
    if (!state.hooks.empty() && !chosen) {
      state.warnings.emplace_back(
          "approval mode auto: Qwen Code's classifier may approve a tool before the notch is asked",
          "set \"tools\": {\"approvalMode\": \"default\"} in " + shortPath(root + "/settings.json", places.home) +
              ", or start qwen with --approval-mode default");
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
