#include "acp/pipes.h"

#include <fcntl.h>
#include <unistd.h>

namespace brisel::acp {

bool makePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return true;
}

int setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void restoreFlags(int fd, int flags) {
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
}

}  // namespace brisel::acp
