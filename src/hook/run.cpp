#include "hook/run.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "hook/handoff.h"
#include "hook/intake.h"
#include "hook/output.h"
#include "hook/stand_back.h"
#include "hook/verdict.h"
#include "io/stdio.h"
#include "link/endpoint.h"
#include "link/exchange.h"
#include "link/relay_above.h"

namespace brisel {

void runHook(int argc, char** argv) {
  std::string source = argc > 1 ? argv[1] : "agent";
  std::optional<RawObject> hookEvent = RawObject::adopt(readAll(STDIN_FILENO));
  if (!hookEvent) return;

  const HookRun run = classifyHook(std::move(source), argc > 2 ? argv[2] : "",
                                   *hookEvent);
  if (run.picksUp) {  // the plugin's turn: the verdict recorded for this call, if any
    const std::optional<std::string> recorded = run.handoff ? takeVerdict(*run.handoff) : std::nullopt;
    if (const std::optional<Json> verdict = recorded ? readObject(*recorded) : std::nullopt) agyOut(*verdict);
    return;
  }
  // The hook file's turn: whatever it decides now, no earlier verdict for
  // these ids may reach the plugin.
  if (run.handoff) clearVerdict(*run.handoff);
  if (run.agy) {
    if (const char* chat = std::getenv("BRISEL_CHAT"); chat && std::strcmp(chat, "1") == 0) {
      agyFallback(run);
      return;
    }
  }

  // What an agent told something without a decision is told (Pi).
  const auto undecided = [&run] {
    if (run.undecided) agyOut(*run.undecided);
  };
  // Under brisel-acp the relay asks and reports the turn's end.
  if (std::getenv(kRelayVariable) && underRelay()) {
    switch (underRelayPart(run, *hookEvent)) {
      case UnderRelay::Forward:
        break;
      case UnderRelay::Undecided:
        if (run.agy) agyFallback(run);
        undecided();
        return;
      case UnderRelay::Dropped:
        if (run.agy) agyOut(emptyVerdict());
        return;
    }
  }
  const Connection link = connectApp();
  switch (link.status) {
    case Connection::Status::Connected:
      break;
    case Connection::Status::Unreachable:
      if (run.agy) agyFallback(run);
      undecided();
      return;
    case Connection::Status::NoSocket:
    case Connection::Status::PathTooLong:
      undecided();
      return;
  }

  const std::optional<HookEnvelope> envelope =
      hookEnvelope(run.source, run.asks, *hookEvent,
                   std::getenv("__CFBundleIdentifier"), run.event);
  if (!envelope) {  // The descriptor goes with the process.
    undecided();
    return;
  }
  sendEnvelope(link.fd, *envelope);

  if (!run.asks) {
    ::close(link.fd);
    if (run.agy) agyOut(emptyVerdict());
    return;
  }

  const std::string received = receiveReply(link.fd, run.waitSeconds);
  ::close(link.fd);
  const std::optional<Json> reply = replyObject(received);
  const std::optional<Json> verdict =
      reply ? decisionVerdict(run.form, *reply) : std::nullopt;
  if (verdict && run.handsOff) {
    if (const std::optional<std::string> text = writeCompact(*verdict)) recordVerdict(*run.handoff, *text);
  } else if (verdict) {
    agyOut(*verdict);
  } else if (run.agy) {
    agyFallback(run);
  } else {
    undecided();
  }
}

}  // namespace brisel
