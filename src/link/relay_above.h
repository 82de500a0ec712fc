// Whether this process runs under brisel-acp: the relay names itself to its
// agent's process tree in a variable, and a process under it finds that
// relay among its ancestors. Under a relay the relay asks the notch, once
// for each tool call; the agent's hooks and a relay started below it stand
// back.
#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

namespace brisel {

/// The variable brisel-acp sets for the agent it starts: its process id.
inline constexpr char kRelayVariable[] = "BRISEL_ACP_PID";

/// The relay that the variable's value `value` names, when it is a process
/// id above 1; nothing for any other text.
std::optional<pid_t> relayNamed(std::string_view value);

/// True when `relay` is this process's parent or an ancestor of it: the
/// relay is alive, and what runs here runs below it.
bool isAncestor(pid_t relay);

/// True when the relay named by $BRISEL_ACP_PID is alive and above this
/// process. A variable whose relay has gone (the agent outlived it, or it
/// was copied elsewhere) changes nothing.
bool underRelay();

}  // namespace brisel
