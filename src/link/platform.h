// Where macOS and Linux differ for the bridge: the layout of a Unix-domain
// socket address, how the peer's user and program are learnt, whether the
// app itself can run here, and how the command line of the process that
// started the bridge is read, a process's parent, and ending with the
// parent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace brisel {

/// The longest socket path, in bytes, that the bridge connects to.
inline constexpr size_t kMaxSocketPathBytes = 103;

/// Fills `addr` for `path`: every byte zero (the BSD length byte included),
/// family AF_UNIX, the path bytes at the start of the path field. False when
/// the path is longer than kMaxSocketPathBytes; `addr` is then unspecified.
bool fillUnixAddress(sockaddr_un& addr, std::string_view path);

/// The user the process at the other end of the connected Unix-domain
/// socket `fd` runs as; nothing when that cannot be learnt.
std::optional<uid_t> peerUid(int fd);

/// True when the process at the other end of the connected Unix-domain
/// socket `fd` runs as this process's effective user. False when it runs as
/// another user or its credentials cannot be learnt.
bool peerIsCurrentUser(int fd);

/// The name of the program at the other end of the connected Unix-domain
/// socket `fd` (for instance "sshd"); nothing when that cannot be learnt.
std::optional<std::string> peerProgram(int fd);

/// True on the system the app runs on (macOS). Elsewhere a socket at the
/// app's path can only be a forward from a Mac.
bool appRunsHere();

/// The arguments of the process that started this one (its parent), the
/// program's own name first; empty when they cannot be read.
std::vector<std::string> parentArguments();

/// The parent of the process `pid`; 0 when it cannot be learnt (no such
/// process).
pid_t parentOf(pid_t pid);

/// In a child just forked, before it runs its program: it is killed when
/// the process that forked it ends, where the system offers that (Linux);
/// elsewhere nothing. Async-signal-safe.
void endWithParent();

}  // namespace brisel
