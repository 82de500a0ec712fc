// What install changed in an editor's ACP settings, kept beside the file
// (FILE.brisel-record) so that uninstall gives back exactly that and no
// other byte: the whole text before and after, and each change on its own
// for a file the user has edited since.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::setup {

/// An entry of the user's that install put through brisel-acp.
struct WrappedEntry {
  std::string entry;   ///< Its name under "agent_servers".
  std::string before;  ///< Its value's text as the user wrote it.
  std::string after;   ///< Its value's text as install wrote it.
};

/// An entry install added.
struct AddedEntry {
  std::string entry;  ///< Its name.
  std::string value;  ///< Its value's text as install wrote it.
};

/// Every change install made to one file.
struct AcpRecord {
  /// The whole text before install, and after it, while the one follows
  /// from the other: uninstall of an unchanged file gives `before` back.
  /// `before` unset: the file did not exist.
  bool whole = false;
  std::optional<std::string> before;
  std::string after;
  std::vector<WrappedEntry> wrapped;
  std::vector<AddedEntry> added;
  /// Install made "agent_servers" itself (it goes when nothing else is in it).
  bool servers = false;

  bool empty() const { return wrapped.empty() && added.empty() && !servers; }
};

/// The record as the file holds it (JSON); nothing when a text in it is
/// not UTF-8, so that it cannot be kept exactly.
std::optional<std::string> recordText(const AcpRecord& record);

/// The record in `text`; nothing when it is not one.
std::optional<AcpRecord> readRecord(std::string_view text);

/// Where the record of the settings file `path` is kept.
std::string recordPath(const std::string& path);

}  // namespace brisel::setup
