// Verdicts handed from one hook run to a later one for the same tool call.
// Cline asks through a hook file, which may wait but cannot answer, and
// answers through a plugin hook, which can answer but is given three
// seconds: the hook file's run waits for the click and records the
// verdict, the plugin's run prints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/raw_object.h"

namespace brisel {

/// The record's name for one tool call of `agent`: "<agent>-<task>-<call>"
/// from the event's "taskId" and "tool_call"."id". Nothing when either is
/// missing, longer than 100 bytes, or holds anything but ASCII letters,
/// digits, '.', '_' and '-' (the ids come from the agent and the model,
/// and name a file).
std::optional<std::string> handoffName(std::string_view agent, const RawObject& hookEvent);

/// Records `verdict` under `name` in the folder `verdicts` beside the app's
/// socket (made, for this user alone, when missing); records left there
/// for more than ten minutes are removed on the way. False when it cannot
/// be written.
bool recordVerdict(const std::string& name, const std::string& verdict);

/// The verdict recorded under `name`, removed as it is taken (two runs
/// never both get it); nothing when there is none.
std::optional<std::string> takeVerdict(const std::string& name);

}  // namespace brisel
