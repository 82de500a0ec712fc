// The agent kinds that hook mode answers, not only notifies: for each, the
// event on which the bridge waits for the user's decision and the form of
// verdict that agent reads. Every other agent kind only notifies the app.
#pragma once

#include <string_view>

#include "json/raw_object.h"

namespace brisel {

/// The form of the verdict an agent reads after the user's decision.
enum class VerdictForm {
  Antigravity,  ///< {"decision": ..., "reason": ...}, with a fallback verdict.
  Permission,   ///< Claude Code's {"hookSpecificOutput": {... "decision": {"behavior": ...}}}.
  Behavior,     ///< Copilot CLI's {"behavior": ..., "message": ...}.
  /// Droid's {"hookSpecificOutput": {"hookEventName": "PreToolUse",
  /// "permissionDecision": ...}}.
  ToolDecision,
  /// OpenCode's and Kilo's permission reply, {"response": "once"|"reject"},
  /// which their plugin hands to the agent unchanged.
  Reply,
  /// Cline's plugin's beforeTool result, {"policy": {"autoApprove": true}}
  /// or {"skip": true, "reason": ...}, which the plugin hands to the agent
  /// unchanged.
  ToolPolicy,
};

/// One agent kind that waits for the user on its permission event.
struct AgentKind {
  std::string_view name;      ///< The bridge's first argument.
  std::string_view askEvent;  ///< The event on which it waits.
  VerdictForm form;
  /// Whether the agent itself would ask the user about the event's tool
  /// call; null when it always would on `askEvent`. Where it would not, the
  /// event only notifies and the agent's own rule stands.
  bool (*wouldAsk)(const RawObject& hookEvent) = nullptr;
  /// For an agent whose ask event cannot carry a verdict back: the event on
  /// which its plugin picks up the verdict recorded for the same tool call
  /// (see hook/handoff.h). Empty where the verdict is printed on `askEvent`.
  std::string_view pickupEvent = {};
};

/// The agent kind named `source` exactly, or null when it only notifies.
const AgentKind* findAgentKind(std::string_view source);

}  // namespace brisel
