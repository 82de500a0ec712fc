// The little of an Agent Client Protocol line that the relay looks at: the
// top level's "method" and "id", and whether it is an answer, found without
// reading below the top level (a line may carry a whole file), and the
// lines brisel-acp writes itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisel::acp {

/// A JSON-RPC id: as written on the line, and a key that two ids share
/// exactly when they are the same JSON value of the same type (the number
/// 1 and the string "1" differ).
struct MessageId {
  std::string text;
  std::string key;
};

/// The top level of one JSON-RPC line.
struct MessageHead {
  bool object = false;  ///< The line is a JSON object; if not, nothing else is set.
  std::optional<std::string> method;  ///< "method", when a string.
  std::optional<MessageId> id;        ///< "id", when a string or a number.
  bool answers = false;               ///< It has "result" or "error".
};

/// Scans the top level of `line` (a line feed at its end allowed). Values
/// below the top level are skipped, not read.
MessageHead scanHead(std::string_view line);

/// The request `head` as the agent or the editor sent it: a method and an
/// id, no answer.
inline bool isRequest(const MessageHead& head) { return head.method && head.id && !head.answers; }

/// The answer to a request: an id and "result" or "error", no method.
inline bool isAnswer(const MessageHead& head) { return head.id && head.answers && !head.method; }

/// The line that answers the agent's permission request `id` with the
/// option `optionId` selected, line feed included.
std::string selectedLine(const MessageId& id, const std::string& optionId);

/// The line that withdraws the request `id` from the editor (ACP's
/// protocol-level cancellation), line feed included.
std::string cancelRequestLine(const MessageId& id);

}  // namespace brisel::acp
