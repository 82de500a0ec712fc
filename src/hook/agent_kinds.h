// Every agent the bridge knows, in one table: its name on the command line,
// the name people know it by, and for those that wait for the user's
// decision the event on which they wait and the form of verdict they read.
// An agent with no ask event, and any name not in the table, only notifies
// the app. brisel-setup, the help texts, the manual and the fuzz targets
// take their lists of agents from here.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"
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
  /// Pi's tool_call result, {"block": false} or {"block": true, "reason":
  /// ...}, which its extension hands to Pi unchanged.
  ToolCall,
};

/// One agent the bridge knows.
struct AgentKind {
  std::string_view name;   ///< The bridge's first argument.
  std::string_view title;  ///< As people know it: "Claude Code".
  /// The event on which it waits for the user; empty for an agent that
  /// only notifies (its hooks cannot allow a tool).
  std::string_view askEvent = {};
  VerdictForm form = VerdictForm::Permission;
  /// Whether the agent itself would ask the user about the event's tool
  /// call; null when it always would on `askEvent`. Where it would not, the
  /// event only notifies and the agent's own rule stands.
  bool (*wouldAsk)(const RawObject& hookEvent) = nullptr;
  /// For an agent whose ask event cannot carry a verdict back: the event on
  /// which its plugin picks up the verdict recorded for the same tool call
  /// (see hook/handoff.h). Empty where the verdict is printed on `askEvent`.
  std::string_view pickupEvent = {};
  /// Told a fallback verdict when no decision can be had, and {} for an
  /// event it is only told of (Antigravity); the others are told nothing.
  bool fallback = false;
  /// What the agent is told on its ask event when no decision can be had,
  /// where it is told anything (Pi); null for nothing.
  Json (*undecided)(const RawObject& hookEvent) = nullptr;
  /// The events that end one of its turns: under brisel-acp, which tells
  /// the app of each turn's end itself, they are not forwarded.
  std::array<std::string_view, 2> turnEnds = {};
  /// The "notification_type" of its Notification event that only announces
  /// a permission question: under brisel-acp, which asks that question
  /// itself, it is not forwarded. Empty for none.
  std::string_view askNotice = {};
};

/// Every agent the bridge knows, in the order people read them.
std::span<const AgentKind> agentKinds();

/// The agent named `source` exactly, or null for a name the bridge does
/// not know (which only notifies).
const AgentKind* findAgentKind(std::string_view source);

/// The agents' names joined for people: "a, b or c".
std::string agentNameList();

}  // namespace brisel
