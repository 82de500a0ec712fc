#include "setup/agents/gemini_trust.h"

#include <cctype>
#include <filesystem>

namespace brisel::setup {

namespace {

/// `path` with its symbolic links resolved where it exists, `.` and `..`
/// taken out, no trailing slash, in lower case.
std::string comparable(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) resolved = std::filesystem::path(path).lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// Whether `folder` is `root` or inside it.
bool covers(const std::string& root, const std::string& folder) {
  if (folder.compare(0, root.size(), root) != 0) return false;
  return folder.size() == root.size() || root == "/" || folder[root.size()] == '/';
}

}  // namespace

std::optional<bool> folderTrusted(const Document& rules, const std::string& folder) {
  if (!rules.is_object()) return std::nullopt;
  const std::string target = comparable(folder);
  size_t longest = 0;
  std::optional<bool> decision;
  for (const auto& [rule, level] : rules.items()) {
    if (!level.is_string() || rule.empty() || rule.front() != '/') continue;
    const bool parent = level == "TRUST_PARENT";
    if (!parent && level != "TRUST_FOLDER" && level != "DO_NOT_TRUST") continue;
    std::string path = rule;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string root =
        comparable(parent ? std::filesystem::path(path).parent_path().string() : path);
    if (!covers(root, target) || (decision && rule.size() <= longest)) continue;
    longest = rule.size();
    decision = level != "DO_NOT_TRUST";
  }
  return decision;
}

}  // namespace brisel::setup
