// Cline's approval rule as the bridge reads it: the switch from Cline's
// command line, then its saved setting; which tools the notch is asked
// about; and the hook run that records the verdict for the plugin.
#include "hook/rules/cline.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "hook/intake.h"

namespace brisel {
namespace {

TEST(ClineRule, TheSwitchFromTheCommandLineThenTheSavedSetting) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {{"cline", "--json", "make a file"}, std::nullopt},
      {{"cline", "--json", "--auto-approve", "false", "make a file"}, false},
      {{"cline", "--auto-approve=FALSE "}, false},
      {{"cline", "--auto-approve", "true"}, true},
      {{"cline", "--auto-approve", "false", "-y"}, true},  // yolo wins, as in Cline
      {{"cline", "--yolo", "--auto-approve", "false"}, true},
      {{"cline", "--auto-approve", "maybe"}, std::nullopt},
      {{"cline", "--auto-approve"}, std::nullopt},
      {{"cline", "--", "--auto-approve", "false"}, std::nullopt},
      {{"cline", "--cline-hub-daemon"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(clineFlag(c.args), c.flag) << line;
  }

  EXPECT_EQ(clineSavedSetting(R"({"toolAutoApprove": false, "tuiTheme": "dark"})"), false);
  EXPECT_EQ(clineSavedSetting(R"({"toolAutoApprove": true})"), true);
  for (const char* text : {"", "{}", R"({"toolAutoApprove": "false"})", "[false]", R"({"toolAutoApprove": false)"}) {
    EXPECT_EQ(clineSavedSetting(text), std::nullopt) << text;
  }
}

TEST(ClineRule, TheNotchAsksOnlyWhereClineWouldAndNeverForAReadOnlyTool) {
  struct Case {
    const char* tool;
    std::optional<bool> flag;
    std::optional<bool> saved;
    bool asks;
  };
  const Case cases[] = {
      {"run_commands", false, std::nullopt, true},
      {"editor", std::nullopt, false, true},
      {"spawn_agent", false, true, true},     // the command line wins over the setting
      {"run_commands", true, false, false},
      {"run_commands", std::nullopt, std::nullopt, false},  // Cline's default: on
      {"run_commands", std::nullopt, true, false},
      // Cline asks for these too with auto-approval off: its own prompt stands.
      {"read_files", false, false, false},
      {"search_codebase", false, false, false},
      {"fetch_web_content", false, false, false},
      {"brisel__brisel_ask", false, false, false},
      {"other__brisel_ask", false, false, true},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clineNotchAsks(c.tool, c.flag, c.saved), c.asks) << c.tool;
  }
  // Through the hook run: the PreToolUse hook file's event, the switch saved
  // off (the test's parent process says nothing of auto-approval). The
  // verdict is recorded for the plugin, which picks it up on beforeTool.
  const std::string home = ::testing::TempDir() + "cline-home";
  ::setenv("CLINE_GLOBAL_SETTINGS_PATH", (home + "-settings.json").c_str(), 1);
  {
    std::ofstream(home + "-settings.json") << R"({"toolAutoApprove": false})";
  }
  const auto event = [](const std::string& tool, const std::string& task) {
    return *RawObject::parse(R"({"taskId":")" + task + R"(","hookName":"tool_call","tool_call":{"id":"call_1","name":")" +
                             tool + R"(","input":{"commands":["ls"]}}})");
  };
  const HookRun run = classifyHook("cline", "PreToolUse", event("run_commands", "conv_1"));
  EXPECT_TRUE(run.asks);
  EXPECT_TRUE(run.handsOff);
  EXPECT_EQ(run.form, VerdictForm::ToolPolicy);
  EXPECT_FALSE(classifyHook("cline", "PreToolUse", event("read_files", "conv_1")).asks);
  // A call that cannot name its record is not asked about: its answer could not get through.
  EXPECT_FALSE(classifyHook("cline", "PreToolUse", event("run_commands", "../conv")).asks);
  const HookRun pickup = classifyHook("cline", "beforeTool", event("run_commands", "conv_1"));
  EXPECT_FALSE(pickup.asks);
  EXPECT_TRUE(pickup.picksUp);
  EXPECT_FALSE(classifyHook("cline", "TaskComplete", *RawObject::parse(R"({"hookName":"agent_end"})")).asks);
  ::unsetenv("CLINE_GLOBAL_SETTINGS_PATH");
}

}  // namespace
}  // namespace brisel
