#include "acp/question.h"

namespace brisel::acp {

namespace {

/// The optionId of the first option of `kind` in `options`, in the agent's order.
std::optional<std::string> firstOption(const Json& options, std::string_view kind) {
  for (const Json& option : options) {
    const std::string* optionKind = stringMember(option, "kind");
    const std::string* id = stringMember(option, "optionId");
    if (optionKind && id && *optionKind == kind) return *id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Question> notchQuestion(const Json& request, const MessageId& id) {
  const Json* params = objectMember(request, "params");
  if (!params) return std::nullopt;
  const auto options = params->find("options");
  if (options == params->end() || !options->is_array()) return std::nullopt;
  std::optional<std::string> allow = firstOption(*options, "allow_once");
  std::optional<std::string> reject = firstOption(*options, "reject_once");
  if (!allow || !reject) return std::nullopt;
  const std::string* session = stringMember(*params, "sessionId");
  return Question{id, session ? *session : std::string(), std::move(*allow), std::move(*reject)};
}

std::optional<std::string> chosenOption(const Question& question, const std::string& decision) {
  if (decision == "allow") return question.allowOption;
  if (decision == "deny") return question.rejectOption;
  return std::nullopt;
}

std::optional<std::string> questionPayload(const Json& request, const std::optional<std::string>& cwd,
                                           const char* bundleId) {
  const Json* params = objectMember(request, "params");
  if (!params) return std::nullopt;
  Json payload = *params;
  payload["hook_event_name"] = "PermissionRequest";
  payload["brisel_event"] = "PermissionRequest";
  if (cwd) payload["cwd"] = *cwd;
  if (bundleId) payload["brisel_app"] = bundleId;
  return writeCompact(payload);
}

std::optional<std::string> stopPayload(const std::string& sessionId, const Json& stopReason, const char* bundleId) {
  Json payload{{"hook_event_name", "Stop"}, {"brisel_event", "Stop"}, {"sessionId", sessionId},
               {"stopReason", stopReason}};
  if (bundleId) payload["brisel_app"] = bundleId;
  return writeCompact(payload);
}

std::string sourceName(const std::optional<std::string>& given, const std::optional<std::string>& agentName) {
  if (given) return *given;
  if (agentName) return *agentName;
  return "acp";
}

}  // namespace brisel::acp
