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
/// exactly when they are the same JSON value of the same type: numbers by
/// value (1, 1.0 and 1e0 are one id), and the number 1 and the string "1"
/// differ.
struct MessageId {
  std::string text;
  std::string key;
};

/// The top level of one JSON-RPC line.
struct MessageHead {
  /// The line is a JSON object, as far as it was read; if not, nothing
  /// else is set.
  bool object = false;
  std::optional<std::string> method;  ///< "method", when a string.
  std::optional<MessageId> id;        ///< "id", when a string or a number.
  bool answers = false;               ///< It has "result" or "error".
};

/// The methods a reader looks at: a line with another method is of no
/// interest, whatever else it holds.
using MethodFilter = bool (*)(std::string_view method);

/// The key of the JSON number `token` (a valid one): its value exactly, as
/// digits without leading or trailing zeros and a power of ten, so that two
/// tokens share it exactly when they write the same number.
std::string numberKey(std::string_view token);

/// Scans the top level of `line` (a line feed at its end allowed). Values
/// below the top level are skipped, not read. With `wanted`, scanning stops
/// at a method it does not want (the rest of the line unread: a
/// notification's text may be megabytes).
MessageHead scanHead(std::string_view line, MethodFilter wanted = nullptr);

/// The value token of the top-level member `name` of the JSON object
/// `object` (a line feed at its end allowed), read no deeper than needed:
/// the first of that name, and nothing past it.
std::optional<std::string_view> memberToken(std::string_view object, std::string_view name);

/// The text of a JSON string token; nothing for none, or another kind.
std::optional<std::string> stringToken(std::optional<std::string_view> token);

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
