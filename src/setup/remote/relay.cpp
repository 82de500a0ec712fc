#include "setup/remote/relay.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "io/stdio.h"
#include "link/endpoint.h"
#include "link/platform.h"

namespace brisel::setup {

namespace {

/// A connection to the Unix-domain socket at `path`, when one of this
/// user's processes listens there; -1 otherwise. What the relay carries is
/// the bridge's, so it takes the same care: nothing reaches another user's
/// listener.
int connectTo(const std::string& path) {
  const int fd = connectUnix(path);
  if (fd < 0) return -1;
  if (!peerIsCurrentUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Reads what is there on `from` and writes it all to `to`; false at the
/// end of `from` or on an error of either.
bool pass(int from, int to) {
  char buf[16384];
  ssize_t n;
  do {
    n = ::read(from, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  return n > 0 && writeAll(to, std::string_view(buf, static_cast<size_t>(n)));
}

/// A connection that sends nothing for this long is closed.
constexpr int kFirstBytesMs = 10000;

}  // namespace

void relayConnection(int in, int out, const std::string& home) {
  pollfd first{in, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&first, 1, kFirstBytesMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;
  const int app = connectTo(socketPath(home));
  if (app < 0) return;
  // The bridge sends one line and, when it waits, gets one back: the
  // exchange is over when either side ends.
  pollfd both[2] = {{in, POLLIN, 0}, {app, POLLIN, 0}};
  for (;;) {
    if (::poll(both, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (both[0].revents && !pass(in, app)) break;
    if (both[1].revents && !pass(app, out)) break;
  }
  ::close(app);
}

bool relayListening(const std::string& home) {
  const int fd = connectTo(home + "/" + kRelayRelativePath);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace brisel::setup
