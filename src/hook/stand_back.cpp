#include "hook/stand_back.h"

#include <algorithm>
#include <optional>
#include <string>

#include "hook/agent_kinds.h"

namespace brisel {

UnderRelay underRelayPart(const HookRun& run, const RawObject& hookEvent) {
  // The agent's ask event, where it asks, and a plugin's pickup of a
  // verdict that, standing back, no run recorded.
  if (run.asks) return UnderRelay::Undecided;
  const AgentKind* kind = findAgentKind(run.source);
  if (!kind || run.event.empty()) return UnderRelay::Forward;
  if (std::find(kind->turnEnds.begin(), kind->turnEnds.end(), run.event) != kind->turnEnds.end()) {
    return UnderRelay::Dropped;
  }
  if (!kind->askNotice.empty() && run.event == "Notification" &&
      hookEvent.stringMember("notification_type") == kind->askNotice) {
    return UnderRelay::Dropped;
  }
  return UnderRelay::Forward;
}

}  // namespace brisel
