// The editors' settings edit: any text install accepts comes out as JSON
// with comments that the editor reads, a second install changes nothing,
// uninstall gives back every byte, and with a line of the user's added
// since install, uninstall gives back every byte and keeps that line.
// An input is one byte that picks the editor and the agents found, then
// the settings text: a seed of a user's settings file (the named files of
// corpus/editors/) starts with that byte, 0x0e for Zed with every agent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "setup/edit/jsonc.h"
#include "setup/editors/acp_servers.h"

using namespace brisel::setup;

namespace {

const std::string kAcp = "/usr/local/bin/brisel-acp";
const std::vector<AcpAgent> kFound = {{"gemini", "Gemini CLI", {"/usr/local/bin/gemini", "--acp"}, "gemini"},
                                      {"codex", "Codex", {"/opt/homebrew/bin/codex-acp"}, "codex-acp"},
                                      {"claude", "Claude Agent", {"/usr/local/bin/claude-agent-acp"}, "claude-acp"}};
const std::vector<std::pair<std::string, std::string>> kPrograms = {
    {"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen", "qwen"}, {"claude-agent-acp", "claude"},
    {"claude-code-acp", "claude"}};
const std::vector<std::pair<std::string, std::string>> kRegistry = {
    {"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen-code", "qwen"}, {"claude-acp", "claude"}};
const AcpLayout kLayouts[] = {
    {true, kPrograms, {{"gemini", "gemini"}, {"claude", "claude-acp"}, {"codex", "codex-acp"}}, kRegistry, "/home/u"},
    {false, kPrograms, {}, kRegistry, "/home/u"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the editor and which agents are found here.
  const AcpLayout& layout = kLayouts[data[0] & 1];
  std::vector<AcpAgent> found;
  for (size_t i = 0; i < kFound.size(); ++i) {
    if (data[0] & (2 << i)) found.push_back(kFound[i]);
  }
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool exists = (data[0] & 16) == 0 || !text.empty();

  const std::optional<AcpInstall> wired = installAcpServers(text, exists, kAcp, found, layout, nullptr);
  if (!wired) return 0;
  if (wired->record.empty()) {
    FUZZ_CHECK(wired->text == text);
    return 0;
  }
  FUZZ_CHECK(readJsonc(wired->text).has_value());
  const std::optional<AcpInstall> again = installAcpServers(wired->text, true, kAcp, found, layout, &wired->record);
  FUZZ_CHECK(again && again->text == wired->text);
  const std::optional<std::string> back = uninstallAcpServers(wired->text, wired->record);
  FUZZ_CHECK(exists ? back == text : !back.has_value());
  // The whole text no longer as install left it: each change goes back on
  // its own, and the user's line stays.
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
    const std::string line = "\n// theirs\n";
    FUZZ_CHECK(uninstallAcpServers(wired->text + line, wired->record) == text + line);
  }
  return 0;
}
