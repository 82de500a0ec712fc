#include "setup/edit/plugin_file.h"

#include <dirent.h>

#include <algorithm>

namespace brisel::setup {

namespace {

/// The start of a settings line.
std::string head(const std::string& name) { return "const " + name + " = "; }

/// Where the line that sets `name` starts and ends (before its line feed)
/// in `text`, if it has one.
std::optional<std::pair<size_t, size_t>> settingLine(const std::string& text, const std::string& name) {
  const std::string start = head(name);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, start.size(), start) == 0) return std::make_pair(at, end);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string fillPlugin(const std::string& shipped, const std::map<std::string, Document>& settings) {
  std::string text = shipped;
  for (const auto& [name, value] : settings) {
    if (const auto line = settingLine(text, name)) {
      text.replace(line->first, line->second - line->first, head(name) + value.dump() + ";");
    }
  }
  return text;
}

std::optional<std::map<std::string, Document>> readPlugin(const std::string& text, const std::string& shipped,
                                                         const std::vector<std::string>& names) {
  std::map<std::string, Document> values;
  std::string restored = text;
  for (const std::string& name : names) {
    const auto line = settingLine(restored, name);
    const auto original = settingLine(shipped, name);
    if (!line || !original) return std::nullopt;
    const size_t start = line->first + head(name).size();
    if (line->second <= start || restored[line->second - 1] != ';') return std::nullopt;
    try {
      values[name] = Document::parse(restored.substr(start, line->second - 1 - start));
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
    restored.replace(line->first, line->second - line->first,
                     shipped.substr(original->first, original->second - original->first));
  }
  if (restored != shipped) return std::nullopt;
  return values;
}

std::vector<std::string> pluginFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return paths;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.ends_with(".js") || name.ends_with(".ts")) paths.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace brisel::setup
