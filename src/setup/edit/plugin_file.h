// Plugin files brisel-setup writes whole: a JavaScript file this project
// ships, copied with its settings lines (`const NAME = <JSON>;`) filled in,
// and told apart from a file the user has changed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/edit/json_file.h"

namespace brisel::setup {

/// `shipped` with the line `const NAME = ...;` of each named setting
/// replaced by `const NAME = <its value as JSON>;`.
std::string fillPlugin(const std::string& shipped, const std::map<std::string, Document>& settings);

/// The values of the settings `names` in `text`, when `text` is `shipped`
/// filled in by fillPlugin (a copy nobody changed); otherwise nothing.
std::optional<std::map<std::string, Document>> readPlugin(const std::string& text, const std::string& shipped,
                                                         const std::vector<std::string>& names);

/// The paths of the JavaScript and TypeScript files in `folder`, by name;
/// none when it cannot be listed.
std::vector<std::string> pluginFilesIn(const std::string& folder);

}  // namespace brisel::setup
