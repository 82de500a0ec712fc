// The relay on the Mac end of an SSH forward: the forward reaches a socket
// that always listens (launchd's, on macOS), and each connection is handed
// on to the app, or closed quietly when the app is not running, so that
// ssh prints nothing into the user's terminal.
#pragma once

#include <string>

namespace brisel::setup {

/// The relay's socket below the home folder, beside the app's.
inline constexpr const char kRelayRelativePath[] = "Library/Application Support/Brisel/relay.sock";

/// Serves one connection, read from `in` and written to `out` (the same
/// socket when launchd hands it over): once the first bytes arrive, connects
/// to the app's socket under `home` and copies both ways until either side
/// ends. Nothing is connected for a connection that sends nothing, and one
/// the app cannot take is closed without a word.
void relayConnection(int in, int out, const std::string& home);

/// True when something accepts connections on the relay's socket under
/// `home`. The relay connects nothing to the app for such a probe.
bool relayListening(const std::string& home);

}  // namespace brisel::setup
