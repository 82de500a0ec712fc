#include "hook/rules/cline.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "json/json.h"
#include "link/endpoint.h"
#include "link/platform.h"

namespace brisel {

namespace {

/// Cline's reading of a boolean flag value: "true" or "false", trimmed,
/// any case; anything else it refuses (and then never runs).
std::optional<bool> flagValue(std::string value) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
  value.erase(std::find_if_not(value.rbegin(), value.rend(), blank).base(), value.end());
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<bool> clineFlag(const std::vector<std::string>& args) {
  std::optional<bool> autoApprove;
  bool yolo = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "-y" || arg == "--yolo") {
      yolo = true;
    } else if (arg == "--auto-approve" && i + 1 < args.size()) {
      autoApprove = flagValue(args[++i]);
    } else if (arg.starts_with("--auto-approve=")) {
      autoApprove = flagValue(arg.substr(15));
    }
  }
  if (yolo) return true;
  return autoApprove;
}

std::optional<bool> clineSavedSetting(std::string_view settingsText) {
  const Json settings = Json::parse(settingsText, nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  const auto saved = settings.find("toolAutoApprove");
  if (saved == settings.end() || !saved->is_boolean()) return std::nullopt;
  return saved->get<bool>();
}

bool clineToolOnlyReads(std::string_view tool) {
  static constexpr std::string_view kReaders[] = {
      "read_files",  "search_codebase", "fetch_web_content", "ask_question",
      "team_status", "team_list_runs",  "team_read_mailbox", "team_list_outcomes",
  };
  return std::find(std::begin(kReaders), std::end(kReaders), tool) != std::end(kReaders);
}

bool clineNotchAsks(std::string_view tool, std::optional<bool> flag, std::optional<bool> saved) {
  const bool autoApprove = flag.value_or(saved.value_or(true));
  // The tools of the bridge's own MCP server come to the notch themselves.
  const bool ours = tool.starts_with("brisel__");
  return !autoApprove && !tool.empty() && !ours && !clineToolOnlyReads(tool);
}

ClineFolders clineFolders(const std::string& home) {
  ClineFolders folders;
  folders.dir = variable("CLINE_DIR");
  if (folders.dir.empty() && !home.empty()) folders.dir = home + "/.cline";
  folders.data = variable("CLINE_DATA_DIR");
  if (folders.data.empty() && !folders.dir.empty()) folders.data = folders.dir + "/data";
  folders.settings = variable("CLINE_GLOBAL_SETTINGS_PATH");
  if (folders.settings.empty() && !folders.data.empty()) folders.settings = folders.data + "/settings/global-settings.json";
  return folders;
}

std::string clineSettingsPath() { return clineFolders(homeDirectory().value_or("")).settings; }

bool clineWouldAsk(const RawObject& hookEvent) {
  const std::optional<RawObject> call = hookEvent.objectMember("tool_call");
  const std::string tool = call ? call->stringMember("name").value_or("") : "";
  if (tool.empty() || clineToolOnlyReads(tool)) return false;
  const std::optional<bool> flag = clineFlag(parentArguments());
  std::optional<bool> saved;
  if (!flag) {
    std::ifstream file(clineSettingsPath(), std::ios::binary);
    saved = clineSavedSetting(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }
  return clineNotchAsks(tool, flag, saved);
}

}  // namespace brisel
