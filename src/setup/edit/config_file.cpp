#include "setup/edit/config_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/stdio.h"

namespace brisel::setup {

namespace {

std::string reason() { return std::strerror(errno); }

/// `path` with every symbolic link along the final component followed, so
/// that a dotfile manager's link stays a link and its target is updated.
std::string followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n < 0) return current;  // not a link (or not there yet)
    const std::string link(buf, static_cast<size_t>(n));
    current = link.front() == '/' ? link : dirName(current) + "/" + link;
  }
  throw SetupError(path + ": too many levels of symbolic links");
}

/// Reads a whole file; false when it does not exist.
bool readFile(const std::string& path, std::string& text, mode_t& mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw SetupError(reason());
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw SetupError("not a regular file");
  }
  mode = info.st_mode & 07777;
  text = std::string(readAll(fd).view());
  ::close(fd);
  return true;
}

/// Creates the folders of `dir` that are missing, as mkdir -p would; `dir`
/// must lie inside `root`. Those from `root` down are the agent's own and
/// get `mode`; one above it (a folder an environment variable named) is
/// private.
void makeFolders(const std::string& dir, const std::string& root, const std::string& shown, mode_t mode) {
  if (dir != root && dir.compare(0, root.size() + 1, root + "/") != 0) {
    throw SetupError(shown + ": outside " + root + "; not created");
  }
  std::vector<std::string> chain;  // `dir`, its parent, ... up to the first that exists
  for (std::string d = dir; d != "/" && d != "." && ::access(d.c_str(), F_OK) != 0; d = dirName(d)) {
    chain.push_back(d);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const bool agents = it->size() >= root.size();
    if (::mkdir(it->c_str(), agents ? mode : 0700) != 0 && errno != EEXIST) {
      throw SetupError(shown + ": cannot create the folder " + *it + ": " + reason());
    }
  }
}

/// Forces what was written to `fd` onto the disk. On macOS fsync(2) stops at
/// the drive, whose own cache a power loss can still empty; F_FULLFSYNC
/// flushes that too. File systems without it fall back to fsync.
int syncToDisk(int fd) {
#if defined(F_FULLFSYNC)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

/// Writes `text` to a new file at `path`, exclusively, with `mode`, synced.
void writeNew(const std::string& path, const std::string& text, mode_t mode,
              const std::string& shown) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) {
      throw SetupError(shown + ": " + path +
                       " exists: another brisel-setup may be editing it (remove it if none is)");
    }
    throw SetupError(shown + ": cannot write " + path + ": " + reason());
  }
  const bool ok = writeAll(fd, text) && ::fchmod(fd, mode) == 0 && syncToDisk(fd) == 0;
  const std::string why = reason();
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    throw SetupError(shown + ": cannot write " + path + ": " + why);
  }
}

void syncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)syncToDisk(fd);
  ::close(fd);
}

}  // namespace

std::string dirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string shortPath(const std::string& path, const std::string& home) {
  if (!home.empty() && path.compare(0, home.size() + 1, home + "/") == 0) {
    return std::string("~").append(path, home.size());
  }
  return path;
}

ConfigFile readConfig(const std::string& path, const std::string& home) {
  ConfigFile file;
  file.path = path;
  file.shown = shortPath(path, home);
  file.target = followLinks(path);
  try {
    file.exists = readFile(file.target, file.text, file.mode);
  } catch (const SetupError& e) {
    throw SetupError(file.shown + ": cannot read: " + e.what());
  }
  return file;
}

void checkWritable(const ConfigFile& file) {
  if (file.exists && (file.mode & S_IWUSR) == 0) {
    throw SetupError(file.shown + ": read-only; brisel-setup leaves it as it is "
                     "(make it writable to let brisel-setup edit it)");
  }
}

void replaceConfig(const ConfigFile& file, const std::string& text,
                   const std::string& root, bool backup, mode_t newMode, mode_t folderMode,
                   bool removeWhenEmpty) {
  const std::string dir = dirName(file.target);
  if (!file.exists) makeFolders(dir, root, file.shown, folderMode);
  checkWritable(file);

  // Not "<file>.lock": Copilot CLI keeps a lock file of its own by that name.
  // Everything slow (writing and flushing the new text and the backup)
  // comes before the check that nobody changed the file, and only the
  // renames after it. As with git's lock files, a program that writes the
  // file in the instant between the check and the rename still loses its
  // change: brisel-setup cannot lock another program out of its own file.
  const std::string lock = file.target + kLockSuffix;
  writeNew(lock, text, file.exists ? file.mode : newMode, file.shown);
  const std::string copy = file.target + kBackupSuffix;
  const std::string partial = copy + ".lock";
  bool keepsBackup = false;
  try {
    if (!text.empty() && backup && file.exists && ::access(copy.c_str(), F_OK) != 0) {
      writeNew(partial, file.text, file.mode, file.shown);
      keepsBackup = true;
    }
    // Another program may have written the file since it was read: then
    // our edit would undo its change.
    std::string now;
    mode_t mode = 0;
    bool exists = false;
    try {
      exists = readFile(file.target, now, mode);
    } catch (const SetupError& e) {
      throw SetupError(file.shown + ": cannot read: " + e.what());
    }
    if (exists != file.exists || now != file.text) {
      throw SetupError(file.shown +
                       ": changed on disk while brisel-setup was editing it; nothing was "
                       "written, run the command again");
    }
    if (text.empty() && removeWhenEmpty) {
      if (::unlink(file.target.c_str()) != 0) {
        throw SetupError(file.shown + ": cannot remove: " + reason());
      }
      ::unlink(lock.c_str());
      syncFolder(dir);
      return;
    }
    if (keepsBackup && ::rename(partial.c_str(), copy.c_str()) != 0) {
      throw SetupError(file.shown + ": cannot keep a backup: " + reason());
    }
    keepsBackup = false;
    if (::rename(lock.c_str(), file.target.c_str()) != 0) {
      throw SetupError(file.shown + ": cannot replace: " + reason());
    }
  } catch (...) {
    ::unlink(lock.c_str());
    if (keepsBackup) ::unlink(partial.c_str());
    throw;
  }
  syncFolder(dir);
}

}  // namespace brisel::setup
