// What brisel-acp decides about the traffic it relays: which permission
// requests the notch can answer and with which option, what the app is
// sent for a question and for the end of a turn, and the name it is sent
// under. Plain functions of parsed messages; the relay does the I/O.
#pragma once

#include <optional>
#include <string>

#include "acp/message.h"
#include "json/json.h"

namespace brisel::acp {

/// A permission request of the agent's that the notch's Allow and Deny
/// answer: for this call alone, with an option of each kind.
struct Question {
  MessageId id;               ///< The agent's request id.
  std::string sessionId;      ///< Its session, where the request names one.
  std::string allowOption;    ///< The first option of kind allow_once.
  std::string rejectOption;   ///< The first option of kind reject_once.
};

/// The question in the agent's "session/request_permission" `request`
/// (the whole parsed line) with `id`, when its options hold both an
/// allow_once and a reject_once; an "always" option is never chosen for
/// the user.
std::optional<Question> notchQuestion(const Json& request, const MessageId& id);

/// The option that answers `question` for the app's `decision`: "allow"
/// and "deny" only.
std::optional<std::string> chosenOption(const Question& question, const std::string& decision);

/// What the app is asked for `request`'s question: its params unchanged,
/// with "hook_event_name" and "brisel_event" "PermissionRequest", "cwd"
/// where the session's is known, and "brisel_app" when `bundleId` is given.
std::optional<std::string> questionPayload(const Json& request, const std::optional<std::string>& cwd,
                                           const char* bundleId);

/// What the app is told at the end of a turn: "Stop" with the session and
/// the agent's stopReason, and "brisel_app" when `bundleId` is given.
std::optional<std::string> stopPayload(const std::string& sessionId, const Json& stopReason, const char* bundleId);

/// The name the app is sent: --source, else the agent's own name from its
/// initialize answer, else "acp".
std::string sourceName(const std::optional<std::string>& given, const std::optional<std::string>& agentName);

}  // namespace brisel::acp
