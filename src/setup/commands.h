// The verbs of brisel-setup that change or show the agents' files:
// install, uninstall and status. Each writes what it did to `out` and
// returns the exit status; errors go to `err`, naming the file.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "setup/agents/agent.h"

namespace brisel::setup {

/// What install and uninstall are asked to do.
struct Request {
  /// In the order given. None named: install wires the agents found on
  /// this machine, uninstall every agent.
  std::vector<const Agent*> agents;
  std::string bridge;                ///< Absolute path of the bridge (install).
  std::vector<std::string> events;   ///< Forwarded events; empty for each agent's defaults.
  bool eventsGiven = false;          ///< --events was given (possibly empty).
  bool dryRun = false;
  /// install --ask (true) or --tell (false), only for agents whose facts
  /// take it; neither keeps what each agent has.
  std::optional<bool> ask;
};

int install(const Places& places, const Request& request, std::ostream& out, std::ostream& err);
int uninstall(const Places& places, const Request& request, std::ostream& out, std::ostream& err);
/// Shows `agents` (every agent when empty).
int status(const Places& places, const std::vector<const Agent*>& agents, std::ostream& out,
           std::ostream& err);

}  // namespace brisel::setup
