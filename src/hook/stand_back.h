// What a hook run does when its agent runs under brisel-acp, inside an
// editor: the relay puts the agent's own question to the editor and the
// notch at once and reports each turn's end, so the hooks stand back from
// both, and everything else is forwarded as usual.
#pragma once

#include "hook/intake.h"
#include "json/raw_object.h"

namespace brisel {

/// A hook run's part under the relay.
enum class UnderRelay {
  Forward,    ///< As anywhere else.
  Undecided,  ///< A question: no decision from here, at once, so the agent asks over ACP.
  Dropped,    ///< A turn's end, or a notice of the question: the relay tells the app.
};

/// The part under the relay of the hook run `run`, classified from `hookEvent`.
UnderRelay underRelayPart(const HookRun& run, const RawObject& hookEvent);

}  // namespace brisel
