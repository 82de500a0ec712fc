#include "link/platform.h"

#include <cstring>
#include <fstream>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace brisel {

bool fillUnixAddress(sockaddr_un& addr, std::string_view path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  static_assert(sizeof addr.sun_path > kMaxSocketPathBytes,
                "the path field must leave room for a terminating zero");
  if (path.size() > kMaxSocketPathBytes) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

#if defined(__linux__)

std::optional<uid_t> peerUid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred) {
    return std::nullopt;
  }
  return cred.uid;
}

std::optional<std::string> peerProgram(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.pid <= 0) {
    return std::nullopt;
  }
  std::ifstream comm("/proc/" + std::to_string(cred.pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return std::nullopt;
  return name;
}

bool appRunsHere() { return false; }

#else  // macOS and the BSDs

std::optional<uid_t> peerUid(int fd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
}

#if defined(__APPLE__)

std::optional<std::string> peerProgram(int fd) {
  pid_t pid = 0;
  socklen_t len = sizeof pid;
  if (::getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &pid, &len) != 0 || pid <= 0) return std::nullopt;
  int query[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(query, 4, &info, &size, nullptr, 0) != 0 || size != sizeof info) return std::nullopt;
  const std::string name(info.kp_proc.p_comm, ::strnlen(info.kp_proc.p_comm, sizeof info.kp_proc.p_comm));
  if (name.empty()) return std::nullopt;
  return name;
}

bool appRunsHere() { return true; }

#else

std::optional<std::string> peerProgram(int) { return std::nullopt; }

bool appRunsHere() { return false; }

#endif

#endif

bool peerIsCurrentUser(int fd) {
  const std::optional<uid_t> uid = peerUid(fd);
  return uid && *uid == ::geteuid();
}

}  // namespace brisel
