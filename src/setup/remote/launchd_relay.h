// The service that keeps the relay's socket listening on the Mac: a launchd
// agent, activated by its socket, so that nothing runs until a connection
// comes. Systems without launchd have none.
#pragma once

#include <string>

namespace brisel::setup {

/// The launchd agent's label, and its file below the home folder.
inline constexpr const char kRelayAgentLabel[] = "brisel-setup.relay";
inline constexpr const char kRelayAgentRelativePath[] = "Library/LaunchAgents/brisel-setup.relay.plist";

/// The agent's property list: `setup` (brisel-setup's path) runs
/// `remote relay` for each connection to `socket`, which only this user
/// can open.
std::string relayAgentPlist(const std::string& setup, const std::string& socket);

/// Writes the agent for `setup` under `home` and has launchd load it.
/// False, with the reason in `error`, when it cannot; false with no reason
/// where there is no launchd.
bool startRelayAgent(const std::string& home, const std::string& setup, std::string& error);

/// Unloads the agent and removes its file; nothing where there is none.
void stopRelayAgent(const std::string& home);

}  // namespace brisel::setup
