// Verdicts handed from one hook run to a later one for the same tool call.
// Cline asks through a hook file, which may wait but cannot answer, and
// answers through a plugin hook, which can answer but is given three
// seconds: the hook file's run waits for the click and records the
// verdict, the plugin's run prints it. One click reaches exactly one call:
// a record names the task and the call, holds the tool's name and a digest
// of its input, is taken once, and is good only for a short while.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/raw_object.h"

namespace brisel {

/// How long a record may wait for its pickup, in seconds: the longest a
/// hook file may run (Cline ends it after 120 s; the verdict is recorded at
/// its end and picked up right after) and a margin. Older records are
/// never handed on, and are removed.
inline constexpr long kHandoffSeconds = 150;

/// One tool call, as both of its runs see it.
struct HandoffCall {
  /// The record's name: "v+<agent>+<task>+<call>", from the event's
  /// "taskId" and "tool_call"."id" ('+' never occurs in an id).
  std::string record;
  std::string tool;   ///< "tool_call"."name"; empty when missing.
  std::string input;  ///< SHA-256 of "tool_call"."input" as sorted compact JSON.
};

/// The call in an event of `agent`'s. Nothing when an id is missing, longer
/// than 100 bytes, starts with '.', or holds anything but ASCII letters,
/// digits, '.', '_' and '-' (the ids come from the agent and the model, and
/// name a file).
std::optional<HandoffCall> handoffCall(std::string_view agent, const RawObject& hookEvent);

/// Records `verdict` for `call` in the folder `verdicts` beside the app's
/// socket (made, for this user alone, when missing), removing expired
/// records on the way. False when it cannot be written, or when the folder
/// is not a directory of this user's with mode 0700 (a link is not
/// followed).
bool recordVerdict(const HandoffCall& call, const std::string& verdict);

/// The verdict recorded for `call`, removed as it is taken (two runs never
/// both get it). Nothing when there is none, or when the record is not a
/// regular file of this user's younger than kHandoffSeconds, or was
/// recorded for another tool or another input.
std::optional<std::string> takeVerdict(const HandoffCall& call);

/// Removes any record for `call`'s ids: a new question about the call, or
/// none, leaves no earlier verdict behind.
void clearVerdict(const HandoffCall& call);

}  // namespace brisel
