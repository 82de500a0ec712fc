// Hook intake: which event a hook run carries, and whether the bridge waits
// for the user's decision on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hook/agent_kinds.h"
#include "hook/handoff.h"
#include "hook/wait.h"
#include "json/raw_object.h"

namespace brisel {

/// The values that one hook run is classified into. They are set once from
/// the command line and the hook event object and read by the later steps.
struct HookRun {
  std::string source;    ///< Agent kind: first argument, "agent" when absent.
  std::string argEvent;  ///< Second argument, empty when absent.
  std::string event;     ///< Resolved hook event name, possibly empty.
  bool agy = false;      ///< True for an agent told a fallback verdict (Antigravity).
  std::string agyTool;   ///< Antigravity tool name from "toolCall", or empty.
  bool asks = false;     ///< True when the bridge waits for a decision.
  /// True when the verdict is recorded for the agent's plugin, not printed.
  bool handsOff = false;
  /// True on the event where the agent's plugin picks up a recorded verdict.
  bool picksUp = false;
  /// The tool call whose verdict goes from one run to the other, on the
  /// agent's ask and pickup events; nothing otherwise, or when the call
  /// cannot be named.
  std::optional<HandoffCall> handoff;
  /// What the agent is told when it is asked and no decision can be had,
  /// where the agent is told anything then (Pi; Antigravity has `agy`).
  std::optional<Json> undecided;
  /// The verdict form for the decision, when the bridge waits for one.
  VerdictForm form = VerdictForm::Permission;
  int64_t waitSeconds = kHookWaitSeconds;  ///< Receive time-out for the reply.
};

/// Classifies a hook event object read for agent kind `source`, with
/// `argEvent` the event name given on the command line (empty when none).
HookRun classifyHook(std::string source, std::string argEvent,
                     const RawObject& hookEvent);

}  // namespace brisel
