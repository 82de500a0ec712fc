// The verdicts a hook run prints: what each agent that asks is told after
// the user's decision, or, for Antigravity, when no decision could be had.
#pragma once

#include <optional>
#include <string>

#include "hook/agent_kinds.h"
#include "json/json.h"

namespace brisel {

/// Reason (Antigravity) or message (the others) of a denial.
inline constexpr const char kDenyText[] = "Negato dall'isola di Brisel";

/// Antigravity's answer when the user's decision cannot be had: allow for its
/// own question tool, ask for any other tool, nothing for other events.
Json fallbackVerdict(const std::string& event, const std::string& agyTool);

/// Antigravity's answer to an event forwarded without waiting.
Json emptyVerdict();

/// The verdict in `form` for the app's reply object: the decision verdict
/// for Antigravity, the permission verdict for Claude Code, Codex and Qwen
/// Code, the behavior verdict for Copilot CLI, the tool decision for Droid,
/// the permission reply for OpenCode and Kilo, the beforeTool result for
/// Cline.
/// Nothing when `reply` holds no usable decision ("allow" or "deny").
std::optional<Json> decisionVerdict(VerdictForm form, const Json& reply);

}  // namespace brisel
