#include "hook/intake.h"

#include "hook/cline_rule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brisel {
namespace {

TEST(ClassifyHook, ResolvesEventAndWait) {
  struct Case {
    const char* source;
    const char* argEvent;
    const char* hookEvent;
    const char* event;
    const char* agyTool;
    bool asks;
  };
  const Case cases[] = {
      {"agent", "", R"({"hook_event_name":"Stop"})", "Stop", "", false},
      {"claude", "PermissionRequest", "{}", "PermissionRequest", "", true},
      {"codex", "PermissionRequest", "{}", "PermissionRequest", "", true},
      {"claude", "Stop", R"({"hook_event_name":"PermissionRequest"})", "PermissionRequest", "", true},
      {"claude", "", R"({"hook_event_name":5,"hookEventName":"PermissionRequest"})", "PermissionRequest", "", true},
      {"claude", "", R"({"hook_event_name":"","hookEventName":"PermissionRequest"})", "", "", false},
      {"claude", "PermissionRequest", R"({"hook_event_name":""})", "PermissionRequest", "", true},
      {"antigravity", "", R"({"toolCall":null})", "PreToolUse", "", true},
      {"antigravity", "", R"({"toolCall":{"name":"ask_question"}})", "PreToolUse", "ask_question", true},
      {"antigravity", "", R"({"toolCall":{"name":7}})", "PreToolUse", "", true},
      {"antigravity", "AfterTool", R"({"toolCall":{"name":"x"}})", "AfterTool", "x", false},
      {"antigravity", "PreToolUse", "{}", "PreToolUse", "", true},
      {"antigravity", "", "{}", "", "", false},
      {"antigravity", "PermissionRequest", "{}", "PermissionRequest", "", false},
      {"claude", "", R"({"toolCall":{"name":"x"}})", "", "x", false},
      {"codex", "PreToolUse", "{}", "PreToolUse", "", false},
      {"Claude", "PermissionRequest", "{}", "PermissionRequest", "", false},
      {"claude", "permissionRequest", "{}", "permissionRequest", "", false},
      {"", "PermissionRequest", "{}", "PermissionRequest", "", false},
      {"agent", "PreToolUse", R"({"toolCall":{}})", "PreToolUse", "", false},
      // Copilot CLI waits on its own camelCase event, Qwen Code on Claude
      // Code's; Gemini CLI only notifies.
      {"copilot", "permissionRequest", R"({"hookName":"permissionRequest","toolName":"bash"})", "permissionRequest", "", true},
      {"copilot", "PermissionRequest", "{}", "PermissionRequest", "", false},
      {"qwen", "", R"({"hook_event_name":"PermissionRequest"})", "PermissionRequest", "", true},
      {"qwen", "PreToolUse", "{}", "PreToolUse", "", false},
      {"gemini", "Notification", R"({"hook_event_name":"Notification","notification_type":"ToolPermission"})", "Notification", "", false},
      {"gemini", "PermissionRequest", "{}", "PermissionRequest", "", false},
      // OpenCode and Kilo: their plugin passes the event's own name.
      {"opencode", "permission.asked", R"({"id":"per_1","permission":"bash"})", "permission.asked", "", true},
      {"kilo", "permission.asked", "{}", "permission.asked", "", true},
      {"opencode", "session.idle", R"({"sessionID":"s"})", "session.idle", "", false},
      {"opencode", "permission.replied", "{}", "permission.replied", "", false},
  };
  for (const Case& c : cases) {
    const HookRun run = classifyHook(c.source, c.argEvent, *RawObject::parse(c.hookEvent));
    SCOPED_TRACE(std::string(c.source) + " " + c.argEvent + " " + c.hookEvent);
    EXPECT_EQ(run.source, c.source);
    EXPECT_EQ(run.argEvent, c.argEvent);
    EXPECT_EQ(run.event, c.event);
    EXPECT_EQ(run.agyTool, c.agyTool);
    EXPECT_EQ(run.asks, c.asks);
    EXPECT_EQ(run.agy, std::string(c.source) == "antigravity");
    EXPECT_EQ(run.waitSeconds, 45);
  }
}

// Droid fires PreToolUse for every tool; it would ask the user only for a
// shell command whose risk level is above the session's autonomy, and so
// does the notch. Every other call only notifies.
TEST(ClassifyHook, DroidAsksOnlyWhereItWouldAskItself) {
  struct Case {
    const char* mode;
    const char* tool;
    const char* risk;
    bool asks;
  };
  const Case cases[] = {
      {"auto-low", "Execute", "medium", true},  {"auto-low", "Execute", "high", true},
      {"auto-medium", "Execute", "high", true}, {"auto-low", "Execute", "low", false},
      {"auto-medium", "Execute", "medium", false}, {"auto-high", "Execute", "high", false},
      // Read-only and editing tools run on their own, whatever they carry.
      {"auto-low", "Read", "high", false},      {"auto-low", "LS", "", false},
      {"auto-low", "Grep", "high", false},      {"auto-low", "Create", "high", false},
      // What the rule does not know: the agent decides.
      {"auto-low", "Execute", "", false},       {"auto-low", "Execute", "extreme", false},
      {"plan", "Execute", "high", false},       {"", "Execute", "high", false},
      {"auto-", "Execute", "high", false},
  };
  for (const Case& c : cases) {
    std::string event = R"({"hook_event_name":"PreToolUse","tool_name":")" + std::string(c.tool) + "\"";
    if (*c.mode) event += R"(,"permission_mode":")" + std::string(c.mode) + "\"";
    event += R"(,"tool_input":{"command":"touch x")";
    if (*c.risk) event += R"(,"riskLevel":")" + std::string(c.risk) + "\"";
    event += "}}";
    SCOPED_TRACE(event);
    const HookRun run = classifyHook("droid", "PreToolUse", *RawObject::parse(event));
    EXPECT_EQ(run.event, "PreToolUse");
    EXPECT_EQ(run.asks, c.asks);
    EXPECT_EQ(run.form, VerdictForm::ToolDecision);
  }
  // Its other events only notify.
  EXPECT_FALSE(classifyHook("droid", "Stop", *RawObject::parse(R"({"hook_event_name":"Stop"})")).asks);
}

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
