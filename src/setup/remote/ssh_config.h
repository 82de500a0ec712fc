// The block brisel-setup keeps in ~/.ssh/config for each host whose agents
// reach the notch: written, found again and taken out as text, so that the
// user's own lines stay byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::setup {

/// One host wired to the notch: ssh forwards the app's socket path on that
/// host to a socket on this Mac.
struct RemoteHost {
  std::string host;          ///< As given to ssh: an alias or a host name.
  std::string remoteSocket;  ///< The app's socket path on the host, written out.
  std::string localSocket;   ///< The socket reached on this Mac, below its home folder (%d to ssh).
  /// Run by ssh before each connection to the host, to remove a socket that
  /// an earlier, dropped connection left there; empty when the server
  /// replaces it itself.
  std::string cleanCommand;
};

/// True for a name ssh_config can match as given: letters, digits, dots,
/// dashes and underscores, not starting with a dash.
bool plainHostName(std::string_view host);

/// Why `path` cannot stand in a quoted ssh_config argument (a quote, a
/// backslash, a dollar sign or a control character); nothing when it can.
std::optional<std::string> unquotable(std::string_view path);

/// The block for `remote`, every line ending in a newline.
std::string remoteBlock(const RemoteHost& remote);

/// The hosts whose blocks `text` holds, in order. Throws SetupError (naming
/// `shown`) when a block's first or last line is missing or doubled.
std::vector<RemoteHost> wiredHosts(const std::string& text, const std::string& shown);

/// `text` with the block for `remote.host` in place of the one it holds,
/// or after everything when it holds none.
std::string withHost(const std::string& text, const RemoteHost& remote, const std::string& shown);

/// `text` without the block for `host`, as it was before that block was
/// added; `text` itself when it holds none.
std::string withoutHost(const std::string& text, const std::string& host, const std::string& shown);

}  // namespace brisel::setup
