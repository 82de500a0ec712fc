#include "setup/remote/sshd_settings.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace brisel::setup {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> sshdSetting(const std::vector<std::string>& texts, const std::string& keyword) {
  const std::string wanted = lower(keyword);
  for (const std::string& text : texts) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string key, value;
      if (!(words >> key) || key[0] == '#') continue;
      // "Keyword=value" is allowed too.
      if (const size_t equals = key.find('='); equals != std::string::npos) {
        value = key.substr(equals + 1);
        key.erase(equals);
      }
      key = lower(key);
      if (key == "match") break;  // the rest of this file is conditional
      if (key != wanted) continue;
      if (value.empty()) words >> value;
      if (!value.empty() && value[0] == '=') value.erase(0, 1);
      if (value.empty()) words >> value;
      return value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> readSshdConfig(const std::string& dir) {
  const std::optional<std::string> main = readText(dir + "/sshd_config");
  if (!main) return {};
  std::vector<std::string> names;
  if (DIR* folder = ::opendir((dir + "/sshd_config.d").c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0) names.push_back(name);
    }
    ::closedir(folder);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const std::string& name : names) {
    if (std::optional<std::string> text = readText(dir + "/sshd_config.d/" + name)) texts.push_back(*text);
  }
  texts.push_back(*main);
  return texts;
}

}  // namespace brisel::setup
