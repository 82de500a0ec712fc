// Hook entries in the agents' hook files: the two shapes they come in
// ({"EventName": [{"matcher": ..., "hooks": [{"type": "command", ...}]}]},
// or the handlers straight in the event's list), how the bridge's own
// entries are told from the user's, and how they are set and removed
// without disturbing anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/edit/json_file.h"

namespace brisel::setup {

/// How an agent writes its hooks.
struct HookLayout {
  /// Handlers sit in groups ({"matcher", "hooks": [...]}), as Claude Code
  /// writes them; otherwise they stand in the event's list themselves.
  bool grouped = true;
  std::string commandKey = "command";  ///< The handler's shell command.
  std::string timeoutKey = "timeout";  ///< The handler's time-out...
  int64_t timeoutPerSecond = 1;        ///< ...in seconds, or 1000 for milliseconds.
};

/// `value` in whole seconds, rounded up (45001 ms is more than 45 s), for a
/// time-out given in units of which `perSecond` make a second.
inline int64_t wholeSeconds(int64_t value, int64_t perSecond) { return (value + perSecond - 1) / perSecond; }

/// One hook the bridge should have on an event.
struct HookSpec {
  std::string event;
  std::string command;                 ///< Shell command line.
  std::optional<int64_t> timeout;      ///< Seconds.
  std::optional<std::string> matcher;  ///< The group's matcher, if any.
};

/// A bridge hook found in a file.
struct FoundHook {
  std::string event;
  std::string command;
  std::string bridge;              ///< The program the command runs.
  std::vector<std::string> args;   ///< Its arguments.
  std::optional<int64_t> timeout;  ///< Seconds, when given as a number.
  size_t group = 0;                ///< Index of its group in the event's list.
  size_t handler = 0;              ///< Index of the handler in the group (0 ungrouped).
};

/// The words of a shell command line, for the simple quoting that
/// configuration files use (single and double quotes, backslashes).
std::vector<std::string> shellWords(std::string_view command);

/// `word` quoted for a POSIX shell when it needs it.
std::string shellQuote(const std::string& word);

/// The command line that runs `bridge` for `agent` and `event`.
std::string bridgeCommand(const std::string& bridge, const std::string& agent,
                          const std::string& event);

/// True when `command` runs a program named brisel-bridge.
bool isBridgeCommand(std::string_view command);

/// Makes the bridge's hooks in `events` (an object of event names) exactly
/// `wanted`: an existing bridge hook is updated where it stands, a missing
/// one is added in a group of its own after the user's, and bridge hooks on
/// other events are removed, with the groups and events they leave empty.
/// Throws SetupError naming `where` when the shape is not a hook list.
void setBridgeHooks(Document& events, const std::vector<HookSpec>& wanted,
                    const std::string& where, const HookLayout& layout = {});

/// The bridge hooks in `events`, in file order.
std::vector<FoundHook> findBridgeHooks(const Document& events, const HookLayout& layout = {});

}  // namespace brisel::setup
