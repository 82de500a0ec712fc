// brisel-acp's relay between an editor (standard input and output) and the
// agent it started: every line passed on as it came and in order, in one
// poll loop over non-blocking descriptors, while each permission question
// the notch can answer is also put to the app; the first answer wins.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "acp/agent_process.h"
#include "acp/app_asks.h"

namespace brisel::acp {

/// How the relay runs.
struct RelayOptions {
  std::optional<std::string> source;  ///< --source: the name the app is sent.
  const char* bundleId = nullptr;     ///< $__CFBundleIdentifier, when set.
  /// Whether the app is asked and told at all: not under another relay,
  /// which asks once for both.
  bool asks = true;
};

/// What one relay runs between: the editor's descriptors, the agent, the
/// app, and how the agent's end is learnt.
struct RelayEnds {
  int editorIn = 0;   ///< What the editor writes.
  int editorOut = 1;  ///< What the editor reads.
  AgentProcess agent;
  AppPort* app = nullptr;
  /// The agent's status once it has ended, -1 while it runs (reapAgent).
  int (*reap)(const AgentProcess& agent) = reapAgent;
};

class Relay;

/// A relay taken one turn of its loop at a time, for the tests.
class RelayLoop {
 public:
  RelayLoop(const RelayEnds& ends, const RelayOptions& options);
  ~RelayLoop();
  RelayLoop(const RelayLoop&) = delete;
  RelayLoop& operator=(const RelayLoop&) = delete;

  /// One turn: waits up to `timeoutMs` (-1 for ever) for any descriptor,
  /// then does what there is to do. False once the relay has ended: the
  /// agent has ended, and its output with it.
  bool step(int timeoutMs);

 private:
  std::unique_ptr<Relay> relay_;
};

/// Relays until the agent has ended and its output with it; the agent's
/// exit status.
int relay(const AgentProcess& agent, const RelayOptions& options);

}  // namespace brisel::acp
