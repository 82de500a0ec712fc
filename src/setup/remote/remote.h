// brisel-setup remote: the notch for agents on another machine, reached
// through an SSH forward of the app's socket. Run on the Mac: add, remove
// and show the hosts wired in ~/.ssh/config. Run by ssh and launchd: the
// clean step before a connection and the relay.
#pragma once

#include <iosfwd>
#include <string>

#include "setup/machine/places.h"

namespace brisel::setup {

/// What remote add and remove are asked to do.
struct RemoteRequest {
  std::string target;  ///< As given: HOST or USER@HOST.
  std::string setup;   ///< This brisel-setup's absolute path, run by ssh and launchd.
  bool clean = true;   ///< Remove a stale socket on the host before each connection.
  bool dryRun = false;
};

/// The environment variable set for the ssh that brisel-setup runs itself:
/// that one does not run the clean step again.
inline constexpr const char kCleaningVariable[] = "BRISEL_SETUP_REMOTE";

/// The shell script that makes the socket's folder on the host (unless
/// `dryRun`) and reports the home folder, the socket path's length and the
/// folder, one "brisel-setup ..." line each.
std::string prepareScript(bool dryRun);

/// The shell script that removes the app's socket path on the host when it
/// is a socket nobody listens on (left by a connection that ended); a live
/// forward is left alone. It connects without sending a byte (with perl or
/// python3 there); without either it reads the kernel's list of listening
/// sockets, and keeps the socket whenever in doubt.
std::string cleanScript();

/// Makes the app's socket folder under the home folder, private to the
/// user (0700), where only a forward from the Mac brings the socket: ssh
/// does not make it. Says what it did on `out`; false, with the reason on
/// `err`, when it cannot.
bool makeSocketFolder(const Places& places, std::ostream& out, std::ostream& err);

int remoteAdd(const Places& places, const RemoteRequest& request, std::ostream& out, std::ostream& err);
int remoteRemove(const Places& places, const RemoteRequest& request, std::ostream& out, std::ostream& err);
int remoteStatus(const Places& places, std::ostream& out, std::ostream& err);

/// The clean step, run by ssh before each connection to `host`: one quiet
/// connection that forwards nothing and runs cleanScript(). Prints nothing;
/// returns 1, so that ssh's Match line matches nothing.
int remoteClean(const std::string& host);

/// The relay for one connection on standard input and output (under
/// launchd, standard error too: nothing is written there).
int remoteRelay();

}  // namespace brisel::setup
