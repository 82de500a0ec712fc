#include "link/endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "io/stdio.h"
#include "link/platform.h"

namespace brisel {

namespace {

#if defined(BRISEL_STATIC)
/// The home directory of `uid` from /etc/passwd. A statically linked C
/// library cannot load the password database's modules reliably, so the
/// static build reads the local file itself.
std::optional<std::string> passwdHome(uid_t uid) {
  const std::string text = [] {
    const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string all(readAll(fd).view());
    ::close(fd);
    return all;
  }();
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    size_t count = 0;
    for (size_t start = 0; count < 7;) {
      const size_t colon = line.find(':', start);
      fields[count++] = line.substr(start, colon - start);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (count < 6 || fields[2] != std::to_string(uid) || fields[5].empty()) continue;
    return std::string(fields[5]);
  }
  return std::nullopt;
}
#else
std::optional<std::string> passwdHome(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
  return std::string(entry->pw_dir);
}
#endif

/// Bounds the waits of connect and write on `fd` to kSocketWaitSeconds (on
/// Linux, connect waits for room in a full listen queue for as long as the
/// send time-out allows; macOS refuses at once).
void limitWaits(int fd) {
  timeval tv{};
  tv.tv_sec = kSocketWaitSeconds;
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

bool createSocketFolder(std::string_view home) {
  const std::string socket = socketPath(home);
  const std::string folder = socket.substr(0, socket.rfind('/'));
  for (size_t slash = home.size() + 1; (slash = folder.find('/', slash)) != std::string::npos; ++slash) {
    ::mkdir(folder.substr(0, slash).c_str(), 0755);
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int connectUnix(std::string_view path) {
  sockaddr_un addr;
  if (!fillUnixAddress(addr, path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  limitWaits(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::optional<std::string> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return passwdHome(::getuid());
}

std::string socketPath(std::string_view home) {
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  std::string path;
  path.reserve(home.size() + 1 + kSocketRelativePath.size());
  path.append(home).append(1, '/').append(kSocketRelativePath);
  return path;
}

Connection connectApp() {
  using Status = Connection::Status;
  const std::optional<std::string> home = homeDirectory();
  if (!home) return {Status::Unreachable, -1};
  const std::string path = socketPath(*home);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return {Status::NoSocket, -1};
  sockaddr_un addr;
  if (!fillUnixAddress(addr, path)) {
    ::close(fd);
    return {Status::PathTooLong, -1};
  }
  limitWaits(fd);
  const int rc =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // A hook event may carry file contents and secrets, and a reply grants
  // permissions: only a listener running as this user may take part.
  if (rc != 0 || !peerIsCurrentUser(fd)) {
    ::close(fd);
    return {Status::Unreachable, -1};
  }
  return {Status::Connected, fd};
}

std::optional<int> openBrisel() {
  const Connection c = connectApp();
  if (c.status != Connection::Status::Connected) return std::nullopt;
  return c.fd;
}

}  // namespace brisel
