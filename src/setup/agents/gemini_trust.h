// Folder trust as Gemini CLI keeps it in trustedFolders.json: with the
// feature on, it connects to no MCP server in a folder the user has not
// trusted. Doctor asks whether the folder it runs in is trusted.
#pragma once

#include <optional>
#include <string>

#include "setup/edit/json_file.h"

namespace brisel::setup {

/// Whether `rules` (folder → "TRUST_FOLDER", "TRUST_PARENT" or
/// "DO_NOT_TRUST") trust `folder`, an absolute path without symbolic links:
/// the longest rule that covers it decides, a TRUST_PARENT rule covering its
/// folder's parent. Paths compare without regard to letter case, as on a
/// Mac's file system. No rule covers it: no decision.
std::optional<bool> folderTrusted(const Document& rules, const std::string& folder);

}  // namespace brisel::setup
