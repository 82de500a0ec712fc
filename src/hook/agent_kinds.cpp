#include "hook/agent_kinds.h"

#include <string>

#include "hook/rules/cline.h"
#include "hook/rules/droid.h"
#include "hook/rules/pi.h"

namespace brisel {

namespace {

// Qwen Code reads Claude Code's hooks and verdicts; Copilot CLI's own
// permissionRequest event (camelCase) reads only its own form.
constexpr AgentKind kKinds[] = {
    {.name = "claude", .title = "Claude Code", .askEvent = "PermissionRequest", .turnEnds = {"Stop"},
     .askNotice = "permission_prompt"},
    {.name = "codex", .title = "Codex", .askEvent = "PermissionRequest", .turnEnds = {"Stop"}},
    {.name = "antigravity", .title = "Antigravity", .askEvent = "PreToolUse", .form = VerdictForm::Antigravity,
     .fallback = true, .turnEnds = {"Stop"}},
    // Its hooks can deny a tool but never allow one: it only notifies.
    {.name = "gemini", .title = "Gemini CLI", .turnEnds = {"AfterAgent"}, .askNotice = "ToolPermission"},
    {.name = "copilot", .title = "Copilot CLI", .askEvent = "permissionRequest", .form = VerdictForm::Behavior,
     .turnEnds = {"agentStop"}},
    {.name = "qwen", .title = "Qwen Code", .askEvent = "PermissionRequest", .turnEnds = {"Stop"},
     .askNotice = "permission_prompt"},
    {.name = "droid", .title = "Droid", .askEvent = "PreToolUse", .form = VerdictForm::ToolDecision,
     .wouldAsk = droidWouldAsk, .turnEnds = {"Stop"}},
    // Their plugin runs the bridge on the event the agent sends when it
    // asks the user: it asks exactly where the agent would.
    {.name = "opencode", .title = "OpenCode", .askEvent = "permission.asked", .form = VerdictForm::Reply,
     .turnEnds = {"session.idle"}},
    {.name = "kilo", .title = "Kilo Code", .askEvent = "permission.asked", .form = VerdictForm::Reply,
     .turnEnds = {"session.idle"}},
    // Its hook files may wait but not answer, its plugin may answer but not
    // wait: the verdict goes from the one to the other.
    {.name = "cline", .title = "Cline", .askEvent = "PreToolUse", .form = VerdictForm::ToolPolicy,
     .wouldAsk = clineWouldAsk, .pickupEvent = "beforeTool", .turnEnds = {"TaskComplete"}},
    // Its extension runs the bridge before each tool call, and asks only
    // where the user chose it; with no decision, Pi's own dialog or a block.
    {.name = "pi", .title = "Pi", .askEvent = "tool_call", .form = VerdictForm::ToolCall, .wouldAsk = piWouldAsk,
     .undecided = piUndecided, .turnEnds = {"agent_end", "agent_settled"}},
};

}  // namespace

std::span<const AgentKind> agentKinds() { return kKinds; }

const AgentKind* findAgentKind(std::string_view source) {
  for (const AgentKind& kind : kKinds) {
    if (kind.name == source) return &kind;
  }
  return nullptr;
}

std::string agentNameList() {
  std::string list;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (i > 0) list += i + 1 == std::size(kKinds) ? " or " : ", ";
    list += kKinds[i].name;
  }
  return list;
}

}  // namespace brisel
