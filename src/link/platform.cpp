#include "link/platform.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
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

namespace {

/// Arguments laid out one after the other, each ended by a zero byte.
std::vector<std::string> splitArguments(std::string_view bytes, size_t count) {
  std::vector<std::string> args;
  while (!bytes.empty() && args.size() < count) {
    const size_t end = bytes.find('\0');
    args.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return args;
}

}  // namespace

#if defined(__APPLE__)

std::vector<std::string> parentArguments() {
  // KERN_PROCARGS2: the argument count, the executable's path, zero bytes
  // to align, then the arguments.
  int query[] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(::getppid())};
  size_t size = 0;
  if (::sysctl(query, 3, nullptr, &size, nullptr, 0) != 0 || size < sizeof(int)) return {};
  std::string buffer(size, '\0');
  if (::sysctl(query, 3, buffer.data(), &size, nullptr, 0) != 0 || size < sizeof(int)) return {};
  buffer.resize(size);
  int count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  std::string_view rest(buffer);
  rest.remove_prefix(sizeof count);
  const size_t pathEnd = rest.find('\0');
  if (count <= 0 || pathEnd == std::string_view::npos) return {};
  rest.remove_prefix(pathEnd);
  while (!rest.empty() && rest.front() == '\0') rest.remove_prefix(1);
  return splitArguments(rest, static_cast<size_t>(count));
}

#else

std::vector<std::string> parentArguments() {
  std::ifstream file("/proc/" + std::to_string(::getppid()) + "/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return splitArguments(bytes, bytes.size());
}

#endif

#if defined(__APPLE__)

pid_t parentOf(pid_t pid) {
  int query[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(query, 4, &info, &size, nullptr, 0) != 0 || size != sizeof info) return 0;
  return info.kp_eproc.e_ppid;
}

void endWithParent() {}

#else

pid_t parentOf(pid_t pid) {
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses,
  // so the fields are counted from its last ')'.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
}

void endWithParent() {
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

#endif

bool peerIsCurrentUser(int fd) {
  const std::optional<uid_t> uid = peerUid(fd);
  return uid && *uid == ::geteuid();
}

}  // namespace brisel
