#include "hook/agent_kinds.h"

#include <fstream>
#include <iterator>

#include "hook/cline_rule.h"
#include "link/platform.h"

namespace brisel {

namespace {

/// Droid runs a shell command (Execute) on its own when the risk level the
/// model gave it is at or below the session's autonomy (permission_mode
/// "auto-low", "auto-medium", "auto-high"), and refuses it otherwise;
/// every other tool runs on its own. So it would ask exactly for a command
/// whose risk is above the autonomy.
bool droidWouldAsk(const RawObject& hookEvent) {
  if (hookEvent.stringMember("tool_name") != "Execute") return false;
  const auto rank = [](const std::optional<std::string>& level) {
    if (level == "low") return 1;
    if (level == "medium") return 2;
    if (level == "high") return 3;
    return 0;
  };
  const std::optional<std::string> mode = hookEvent.stringMember("permission_mode");
  const int autonomy = mode && mode->rfind("auto-", 0) == 0 ? rank(mode->substr(5)) : 0;
  const std::optional<RawObject> input = hookEvent.objectMember("tool_input");
  const int risk = input ? rank(input->stringMember("riskLevel")) : 0;
  // An autonomy or a risk this table does not know: the agent decides.
  return autonomy > 0 && risk > autonomy;
}

/// Cline asks about every tool call when its auto-approval is off, and
/// about none when it is on: its PreToolUse hook file runs the bridge
/// before every call, with the tool's name; the switch is read from the
/// command line of the Cline process that runs the hook, then from Cline's
/// saved settings.
bool clineWouldAsk(const RawObject& hookEvent) {
  const std::optional<RawObject> call = hookEvent.objectMember("tool_call");
  const std::string tool = call ? call->stringMember("name").value_or("") : "";
  if (tool.empty() || clineToolOnlyReads(tool)) return false;
  const std::optional<bool> flag = clineFlag(parentArguments());
  std::optional<bool> saved;
  if (!flag) {
    std::ifstream file(clineSettingsPath(), std::ios::binary);
    saved = clineSavedSetting(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }
  return clineNotchAsks(tool, flag, saved);
}

// Qwen Code reads Claude Code's hooks and verdicts; Copilot CLI's own
// permissionRequest event (camelCase) reads only its own form.
constexpr AgentKind kKinds[] = {
    {"claude", "PermissionRequest", VerdictForm::Permission},
    {"codex", "PermissionRequest", VerdictForm::Permission},
    {"antigravity", "PreToolUse", VerdictForm::Antigravity},
    {"copilot", "permissionRequest", VerdictForm::Behavior},
    {"qwen", "PermissionRequest", VerdictForm::Permission},
    {"droid", "PreToolUse", VerdictForm::ToolDecision, droidWouldAsk},
    // Their plugin runs the bridge on the event the agent sends when it
    // asks the user: it asks exactly where the agent would.
    {"opencode", "permission.asked", VerdictForm::Reply},
    {"kilo", "permission.asked", VerdictForm::Reply},
    // Its hook files may wait but not answer, its plugin may answer but not
    // wait: the verdict goes from the one to the other.
    {"cline", "PreToolUse", VerdictForm::ToolPolicy, clineWouldAsk, "beforeTool"},
};

}  // namespace

const AgentKind* findAgentKind(std::string_view source) {
  for (const AgentKind& kind : kKinds) {
    if (kind.name == source) return &kind;
  }
  return nullptr;
}

}  // namespace brisel
