// One table of a TOML file edited as text, so that every other byte of the
// file (comments, layout, other tables) stays as the user wrote it; the
// result is checked with a TOML parser before it may be written.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brisel::setup {

/// A key of the table and its value as TOML text (`"x"`, `["a", "b"]`, `90`).
using TomlEntry = std::pair<std::string, std::string>;

/// `text` with the table `path` (its dotted name, e.g. {"mcp_servers",
/// "brisel"}) holding each of `entries`: values of existing keys are
/// replaced where they stand, missing keys are added after the table's
/// last key, and a missing table is appended at the end after `comment`.
/// Other keys of the table are kept.
std::string setTomlTable(const std::string& text, const std::vector<std::string>& path,
                         const std::vector<TomlEntry>& entries, const std::string& comment);

/// `text` without the table `path`, its sub-tables, the `comment` line
/// just above it and, for a table at the end, one blank line before that.
std::string removeTomlTable(const std::string& text, const std::vector<std::string>& path,
                            const std::string& comment);

/// `value` as a TOML basic string.
std::string tomlString(const std::string& value);

/// Throws SetupError naming `shown`, the line and the column when `text`
/// is not valid TOML.
void checkToml(const std::string& text, const std::string& shown, const std::string& what);

}  // namespace brisel::setup
