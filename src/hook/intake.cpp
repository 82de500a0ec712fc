#include "hook/intake.h"

namespace brisel {

HookRun classifyHook(std::string source, std::string argEvent,
                     const RawObject& hookEvent) {
  HookRun run;
  run.source = std::move(source);
  run.argEvent = std::move(argEvent);

  if (std::optional<std::string> name = hookEvent.stringMember("hook_event_name")) {
    run.event = std::move(*name);
  } else if (std::optional<std::string> alt = hookEvent.stringMember("hookEventName")) {
    run.event = std::move(*alt);
  }
  if (run.event.empty()) run.event = run.argEvent;
  const AgentKind* kind = findAgentKind(run.source);
  run.agy = kind && kind->fallback;
  if (run.event.empty() && run.agy && hookEvent.has("toolCall")) run.event = kind->askEvent;

  if (std::optional<RawObject> call = hookEvent.objectMember("toolCall")) {
    if (std::optional<std::string> tool = call->stringMember("name")) {
      run.agyTool = std::move(*tool);
    }
  }

  if (kind && !kind->askEvent.empty()) {
    run.asks = run.event == kind->askEvent && (!kind->wouldAsk || kind->wouldAsk(hookEvent));
    run.form = kind->form;
    if (!kind->pickupEvent.empty()) {
      run.picksUp = run.event == kind->pickupEvent;
      if (run.event == kind->askEvent || run.picksUp) run.handoff = handoffCall(run.source, hookEvent);
      // Only a tool call that can be named gets its verdict through.
      run.asks = run.asks && run.handoff.has_value();
      run.handsOff = run.asks;
    }
    if (run.asks && kind->undecided) run.undecided = kind->undecided(hookEvent);
  }
  run.waitSeconds = kHookWaitSeconds;
  return run;
}

}  // namespace brisel
