#include "hook/handoff.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hook/digest.h"
#include "io/stdio.h"
#include "json/json.h"
#include "link/endpoint.h"

namespace brisel {

namespace {

constexpr size_t kMaxIdBytes = 100;  // two of them and the agent stay within a file name
constexpr size_t kMaxRecordBytes = 64 * 1024;
constexpr std::string_view kRecordPrefix = "v+";

bool idByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool plainId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id.front() == '.') return false;
  for (const char c : id) {
    if (!idByte(c)) return false;
  }
  return true;
}

/// True for the names this program gives: a record, "v+...", and one being
/// written or taken, ".v+...". Nothing else in the folder is ever removed.
bool ownName(std::string_view name) {
  if (name.starts_with('.')) name.remove_prefix(1);
  if (!name.starts_with(kRecordPrefix)) return false;
  for (const char c : name) {
    if (!idByte(c) && c != '+') return false;
  }
  return true;
}

/// A closed descriptor at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

/// The records' folder beside the app's socket, opened without following a
/// link, and only when it is a directory of this user's with mode 0700;
/// made first when `create`. -1 otherwise.
int openFolder(bool create) {
  const std::optional<std::string> home = homeDirectory();
  if (!home) return -1;
  const std::string socket = socketPath(*home);
  const std::string path = socket.substr(0, socket.rfind('/')) + "/verdicts";
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 07777) != 0700) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// True for a time of last change within the last kHandoffSeconds.
bool fresh(time_t changed, time_t now) { return changed <= now + 5 && now - changed <= kHandoffSeconds; }

/// Removes this program's entries that are older than kHandoffSeconds:
/// records no plugin took (it was not loaded yet, the call ended another
/// way), and whatever else stands under one of our names.
void removeExpired(int folder) {
  const int copy = ::dup(folder);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return;
  }
  const time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!ownName(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !fresh(info.st_mtime, now)) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

/// The text of the record `name`: opened without waiting (a FIFO planted
/// under the name never holds the run up) and without following a link,
/// and only when it is a regular file of this user's, recent, and small.
std::optional<std::string> readRecord(int folder, const std::string& name) {
  const Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      !fresh(info.st_mtime, std::time(nullptr)) || info.st_size > static_cast<off_t>(kMaxRecordBytes)) {
    return std::nullopt;
  }
  const Bytes bytes = readAll(fd.get());
  return std::string(bytes.view());
}

/// The SHA-256 of a value's text written compactly with its object members
/// sorted: the same for the same input however each run was given it.
/// Nothing for a value nested too deep to be read: no hand-off then.
std::optional<std::string> inputDigest(std::optional<std::string_view> text) {
  const std::optional<Json> value = readValue(text.value_or("null"));
  if (!value) return std::nullopt;
  return sha256Hex(writeCompact(*value).value_or(""));
}

}  // namespace

std::optional<HandoffCall> handoffCall(std::string_view agent, const RawObject& hookEvent) {
  const std::optional<std::string> task = hookEvent.stringMember("taskId");
  const std::optional<RawObject> call = hookEvent.objectMember("tool_call");
  const std::optional<std::string> id = call ? call->stringMember("id") : std::nullopt;
  if (!task || !id || !plainId(*task) || !plainId(*id)) return std::nullopt;
  HandoffCall found;
  found.record = std::string(kRecordPrefix).append(agent).append("+").append(*task).append("+").append(*id);
  found.tool = call->stringMember("name").value_or("");
  std::optional<std::string> input = inputDigest(call->memberText("input"));
  if (!input) return std::nullopt;
  found.input = std::move(*input);
  return found;
}

bool recordVerdict(const HandoffCall& call, const std::string& verdict) {
  const std::optional<Json> parsed = readObject(verdict);
  if (!parsed) return false;
  const std::optional<std::string> record =
      writeCompact(Json{{"tool", call.tool}, {"input", call.input}, {"verdict", *parsed}});
  if (!record) return false;
  const Descriptor folder(openFolder(true));
  if (folder.get() < 0) return false;
  removeExpired(folder.get());
  // Written whole beside the record, then renamed into place: a pickup
  // never reads half a verdict.
  const std::string partial = "." + call.record + "+" + std::to_string(::getpid());
  const int fd = ::openat(folder.get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, *record);
  ::close(fd);
  if (!written || ::renameat(folder.get(), partial.c_str(), folder.get(), call.record.c_str()) != 0) {
    ::unlinkat(folder.get(), partial.c_str(), 0);
    return false;
  }
  return true;
}

std::optional<std::string> takeVerdict(const HandoffCall& call) {
  const Descriptor folder(openFolder(false));
  if (folder.get() < 0) return std::nullopt;
  // Renamed away before it is read: of two runs, one gets it.
  const std::string taken = "." + call.record + "+" + std::to_string(::getpid());
  if (::renameat(folder.get(), call.record.c_str(), folder.get(), taken.c_str()) != 0) {
    removeExpired(folder.get());
    return std::nullopt;
  }
  const std::optional<std::string> text = readRecord(folder.get(), taken);
  ::unlinkat(folder.get(), taken.c_str(), 0);
  removeExpired(folder.get());
  const std::optional<Json> record = text ? readObject(*text) : std::nullopt;
  if (!record) return std::nullopt;
  const std::string* tool = stringMember(*record, "tool");
  const std::string* input = stringMember(*record, "input");
  const Json* verdict = objectMember(*record, "verdict");
  // A verdict given for another tool or another input is not this call's.
  if (!tool || !input || !verdict || *tool != call.tool || *input != call.input) return std::nullopt;
  return writeCompact(*verdict);
}

void clearVerdict(const HandoffCall& call) {
  const Descriptor folder(openFolder(false));
  if (folder.get() < 0) return;
  ::unlinkat(folder.get(), call.record.c_str(), 0);
  removeExpired(folder.get());
}

}  // namespace brisel
