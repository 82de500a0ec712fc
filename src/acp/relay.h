// brisel-acp's relay between an editor (standard input and output) and the
// agent it started: every line passed on as it came and in order, in one
// poll loop over non-blocking descriptors, while each permission question
// the notch can answer is also put to the app; the first answer wins.
#pragma once

#include <optional>
#include <string>

#include "acp/agent_process.h"

namespace brisel::acp {

/// How the relay runs.
struct RelayOptions {
  std::optional<std::string> source;  ///< --source: the name the app is sent.
  const char* bundleId = nullptr;     ///< $__CFBundleIdentifier, when set.
  /// Whether the app is asked and told at all: not under another relay,
  /// which asks once for both.
  bool asks = true;
};

/// Relays until the agent has ended and its output with it; the agent's
/// exit status.
int relay(const AgentProcess& agent, const RelayOptions& options);

}  // namespace brisel::acp
