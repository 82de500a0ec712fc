// Where the app's socket is and how the bridge connects to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisel {

/// The socket path below the home directory.
inline constexpr std::string_view kSocketRelativePath =
    "Library/Application Support/Brisel/agents.sock";

/// The current user's home directory: $HOME when set and not empty, else the
/// user's entry in the password database. Nothing when neither is known.
std::optional<std::string> homeDirectory();

/// `home` and the relative socket path joined with exactly one slash.
std::string socketPath(std::string_view home);

/// Creates the app's socket folder under `home` when it is missing: the
/// folders above it as any program makes them, itself private (0700).
/// False, with errno set, when it cannot be made.
bool createSocketFolder(std::string_view home);

/// How long connecting to a socket, and each write to it, may wait for its
/// listener, in seconds. A listener that stopped taking connections (its
/// queue full) or bytes ends the attempt instead of holding the agent up.
inline constexpr int kSocketWaitSeconds = 3;

/// A stream socket connected to the Unix-domain socket at `path`, whose
/// connect and writes wait at most kSocketWaitSeconds; -1, with errno set,
/// when it cannot be had (ENAMETOOLONG for a path that does not fit).
int connectUnix(std::string_view path);

/// The outcome of one attempt to reach the app.
struct Connection {
  enum class Status {
    Connected,    ///< `fd` is connected to the app, which runs as this user.
    NoSocket,     ///< No socket could be created.
    PathTooLong,  ///< The socket path has more than 103 bytes.
    Unreachable,  ///< Nobody listening, refused, or another user's listener.
  };
  Status status = Status::Unreachable;
  int fd = -1;  ///< Owned by the caller when Connected, else -1.
};

/// Connects to the app's socket under the home directory; with no home
/// directory at all the app counts as unreachable. A descriptor is never
/// left open unless Connected.
Connection connectApp();

/// Connects to the app's socket under the home directory; the descriptor,
/// owned by the caller, or nothing.
std::optional<int> openBrisel();

}  // namespace brisel
