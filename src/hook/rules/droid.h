// Droid's approval rule, as the bridge reads it: Droid runs a shell command
// on its own when the risk level the model gave it is at or below the
// session's autonomy, and every other tool always; so it would ask exactly
// for a shell command whose risk is above the autonomy.
#pragma once

#include <string_view>

#include "json/raw_object.h"

namespace brisel {

/// Droid's shell tool: the only tool it may refuse to run on its own, and
/// the one its PreToolUse hook is wired for.
inline constexpr std::string_view kDroidShellTool = "Execute";

/// Whether Droid would ask about the PreToolUse event's tool call: a call
/// of kDroidShellTool whose "tool_input"."riskLevel" ("low", "medium",
/// "high") is above the autonomy of "permission_mode" ("auto-low",
/// "auto-medium", "auto-high"). A level or mode it does not know: no.
bool droidWouldAsk(const RawObject& hookEvent);

}  // namespace brisel
