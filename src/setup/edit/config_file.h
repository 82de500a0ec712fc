// Editing other programs' configuration files safely: read one, and later
// replace it whole, through a lock file renamed into place, after a one-time
// backup, and only if nobody changed it in between.
#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace brisel::setup {

/// A failure to read or write a user's file. Its message names the file and
/// the reason, ready for standard error.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One configuration file as it was read.
struct ConfigFile {
  std::string path;    ///< The path as the agent names it.
  std::string target;  ///< The file written: `path` with symbolic links followed.
  std::string shown;   ///< `path` for messages, with the home directory as ~.
  bool exists = false;
  std::string text;    ///< Its bytes; empty when it does not exist.
  mode_t mode = 0600;  ///< Its permission bits, kept when it is replaced.
};

/// Reads the file at `path` (following symbolic links). A missing file is
/// read as empty and not existing. Throws SetupError when it cannot be read.
ConfigFile readConfig(const std::string& path, const std::string& home);

/// Throws SetupError when `file` exists but is read-only: brisel-setup
/// leaves such a file alone. Checked before anything is written.
void checkWritable(const ConfigFile& file);

/// The suffix of the lock file written beside a file and renamed over it.
inline constexpr const char kLockSuffix[] = ".brisel-lock";

/// The suffix of the one-time backup kept beside each file changed.
inline constexpr const char kBackupSuffix[] = ".brisel-backup";

/// Replaces `file` with `text`: writes `<target>.brisel-lock` (created exclusively,
/// with the file's mode, synced) and, the first time when `backup` is set
/// (the caller clears it for a file that holds nothing of the user's), the
/// backup's text; then checks that the file still holds what was read, and
/// renames both into place at once. An empty `text` removes the file
/// instead, with no backup (nothing of the user's is left in it). Creates
/// missing folders as mkdir -p would, for a file inside `root`, the agent's
/// configuration folder, and never outside it. An empty `text` removes the
/// file, unless `removeWhenEmpty` is false (a file that was empty before). A new file gets `newMode`,
/// new folders `folderMode` (private above `root`). Throws SetupError, with
/// the file untouched, on any failure.
void replaceConfig(const ConfigFile& file, const std::string& text,
                   const std::string& root, bool backup = true, mode_t newMode = 0644,
                   mode_t folderMode = 0755, bool removeWhenEmpty = true);

/// `path` with the home directory written as ~, for messages.
std::string shortPath(const std::string& path, const std::string& home);

/// The folder `path` is in: "." for a bare name, "/" for one at the root.
std::string dirName(const std::string& path);

}  // namespace brisel::setup
