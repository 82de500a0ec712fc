#include "hook/agent_kinds.h"

namespace brisel {

namespace {

// Qwen Code reads Claude Code's hooks and verdicts; Copilot CLI's own
// permissionRequest event (camelCase) reads only its own form.
constexpr AgentKind kKinds[] = {
    {"claude", "PermissionRequest", VerdictForm::Permission},
    {"codex", "PermissionRequest", VerdictForm::Permission},
    {"antigravity", "PreToolUse", VerdictForm::Antigravity},
    {"copilot", "permissionRequest", VerdictForm::Behavior},
    {"qwen", "PermissionRequest", VerdictForm::Permission},
};

}  // namespace

const AgentKind* findAgentKind(std::string_view source) {
  for (const AgentKind& kind : kKinds) {
    if (kind.name == source) return &kind;
  }
  return nullptr;
}

}  // namespace brisel
