// How long a hook run waits for the user's decision: one fact that the
// bridge, brisel-setup (the agents' hook time-outs must exceed it) and the
// plugins (which end a bridge that outlives it) all depend on.
#pragma once

#include <cstdint>

#include "link/exchange.h"

namespace brisel {

/// How long a hook run waits for each read of the user's decision, in
/// seconds: as long as every question to the app waits.
inline constexpr int64_t kHookWaitSeconds = kDecisionWaitSeconds;

}  // namespace brisel
