// brisel-setup doctor: why the notch may stay dark. Checks the bridge, the
// app's socket and its listener, and each agent's wiring, one line each,
// with the fix for each failure.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "setup/agents/agent.h"

namespace brisel::setup {

struct DoctorOptions {
  std::string bridge;   ///< The bridge brisel-setup would wire.
  bool notify = false;  ///< Send a real test alert.
  bool fix = false;     ///< Remove a socket file that refuses connections.
  bool color = false;   ///< Colour the marks.
  std::vector<const Agent*> agents;  ///< The agents to check; every one when empty.
};

/// Runs every check; 1 when any failed, else 0.
int doctor(const Places& places, const DoctorOptions& options, std::ostream& out);

}  // namespace brisel::setup
