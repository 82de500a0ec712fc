// Hook intake: which event a run carries, and whether it waits.
#include "hook/intake.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brisel
