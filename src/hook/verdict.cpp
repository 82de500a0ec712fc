#include "hook/verdict.h"

namespace brisel {

Json fallbackVerdict(const std::string& event, const std::string& agyTool) {
  if (event != "PreToolUse") return emptyVerdict();
  return Json{{"decision", agyTool == "ask_question" ? "allow" : "ask"}};
}

Json emptyVerdict() { return Json::object(); }

std::optional<Json> decisionVerdict(VerdictForm form, const Json& reply) {
  const std::string* decision = stringMember(reply, "decision");
  if (!decision || (*decision != "allow" && *decision != "deny")) {
    return std::nullopt;
  }
  const bool deny = *decision == "deny";

  if (form == VerdictForm::Antigravity) {
    Json verdict{{"decision", *decision}};
    if (const std::string* reason = stringMember(reply, "reason")) {
      verdict["reason"] = *reason;
    } else if (deny) {
      verdict["reason"] = kDenyText;
    }
    return verdict;
  }

  if (form == VerdictForm::ToolCall) {
    if (deny) return Json{{"block", true}, {"reason", kDenyText}};
    return Json{{"block", false}};
  }

  if (form == VerdictForm::Reply) return Json{{"response", deny ? "reject" : "once"}};

  if (form == VerdictForm::ToolPolicy) {
    if (deny) return Json{{"skip", true}, {"reason", kDenyText}};
    return Json{{"policy", {{"autoApprove", true}}}};
  }

  if (form == VerdictForm::ToolDecision) {
    Json output{{"hookEventName", "PreToolUse"}, {"permissionDecision", *decision}};
    if (deny) output["permissionDecisionReason"] = kDenyText;
    return Json{{"hookSpecificOutput", output}};
  }

  if (form == VerdictForm::Behavior) {
    Json verdict{{"behavior", *decision}};
    if (deny) verdict["message"] = kDenyText;
    return verdict;
  }

  Json d{{"behavior", *decision}};
  if (deny) {
    d["message"] = kDenyText;
  } else if (const Json* updated = objectMember(reply, "updatedInput")) {
    d["updatedInput"] = *updated;
  }
  return Json{{"hookSpecificOutput",
               {{"hookEventName", "PermissionRequest"}, {"decision", d}}}};
}

}  // namespace brisel
