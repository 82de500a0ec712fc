// The descriptors brisel-acp relays through: pipes that no child inherits
// by accident, and descriptors that never block the relay's one loop.
#pragma once

namespace brisel::acp {

/// A pipe whose two ends are closed on exec; false, with errno set, when
/// it cannot be made.
bool makePipe(int fds[2]);

/// Makes reads and writes on `fd` return at once rather than wait; its
/// earlier flags, to restore them with restoreFlags.
int setNonBlocking(int fd);

/// Gives `fd` back the flags setNonBlocking returned.
void restoreFlags(int fd, int flags);

}  // namespace brisel::acp
