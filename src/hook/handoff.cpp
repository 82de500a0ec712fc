#include "hook/handoff.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/stdio.h"
#include "link/endpoint.h"

namespace brisel {

namespace {

constexpr size_t kMaxIdBytes = 100;  // two of them and the agent stay within a file name
constexpr time_t kStaleSeconds = 600;

bool plainId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id.front() == '.') return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

/// The records' folder beside the app's socket; empty with no home.
std::string verdictFolder() {
  const std::optional<std::string> home = homeDirectory();
  if (!home) return {};
  const std::string socket = socketPath(*home);
  return socket.substr(0, socket.rfind('/')) + "/verdicts";
}

/// Removes the records older than kStaleSeconds: ones no plugin took (it
/// was not loaded yet, or the tool call ended another way).
void removeStale(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime > kStaleSeconds) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace

std::optional<std::string> handoffName(std::string_view agent, const RawObject& hookEvent) {
  const std::optional<std::string> task = hookEvent.stringMember("taskId");
  const std::optional<RawObject> call = hookEvent.objectMember("tool_call");
  const std::optional<std::string> id = call ? call->stringMember("id") : std::nullopt;
  if (!task || !id || !plainId(*task) || !plainId(*id)) return std::nullopt;
  return std::string(agent) + "-" + *task + "-" + *id;
}

bool recordVerdict(const std::string& name, const std::string& verdict) {
  const std::string folder = verdictFolder();
  if (folder.empty()) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  removeStale(folder);
  // Written whole beside the record, then renamed into place: a pickup
  // never reads half a verdict.
  const std::string partial = folder + "/." + name + "." + std::to_string(::getpid());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, verdict);
  ::close(fd);
  if (!written || ::rename(partial.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> takeVerdict(const std::string& name) {
  const std::string folder = verdictFolder();
  if (folder.empty()) return std::nullopt;
  // Renamed away before it is read: of two runs, one gets it.
  const std::string taken = folder + "/." + name + ".taken." + std::to_string(::getpid());
  if (::rename((folder + "/" + name).c_str(), taken.c_str()) != 0) return std::nullopt;
  const int fd = ::open(taken.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  ::unlink(taken.c_str());
  if (fd < 0) return std::nullopt;
  const Bytes bytes = readAll(fd);
  ::close(fd);
  if (bytes.size() == 0) return std::nullopt;
  return std::string(bytes.view());
}

}  // namespace brisel
