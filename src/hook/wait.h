// How long a hook run waits for the user's decision: one fact that the
// bridge, brisel-setup (the agents' hook time-outs must exceed it) and the
// plugins (which end a bridge that outlives it) all depend on.
#pragma once

#include <cstdint>

namespace brisel {

/// How long a hook run waits for each read of the user's decision, in
/// seconds.
inline constexpr int64_t kHookWaitSeconds = 45;

}  // namespace brisel
