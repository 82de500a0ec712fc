// The verdicts a hook run prints, for every form the agents read.
#include "hook/verdict.h"

#include <gtest/gtest.h>

namespace brisel {
namespace {

std::string verdictText(VerdictForm form, const char* reply) {
  const std::optional<Json> verdict = decisionVerdict(form, *readObject(reply));
  return verdict ? *writeCompact(*verdict) : "(none)";
}

// Each verdict form for the app's usable replies: one row a reply, the
// form in the first column.
TEST(DecisionVerdict, EachFormForAnAllowOrADeny) {
  using F = VerdictForm;
  struct Case { VerdictForm form; const char* reply; const char* verdict; };
  const Case cases[] = {
      // Claude Code, Codex and Qwen Code: updatedInput only with an allow, and only an object.
      {F::Permission, R"({"decision":"allow"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {F::Permission, R"({"decision":"allow","updatedInput":{"command":"ls -la"},"reason":"r"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"command":"ls -la"}},"hookEventName":"PermissionRequest"}})"},
      {F::Permission, R"({"decision":"allow","updatedInput":"ls"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {F::Permission, R"({"decision":"allow","updatedInput":["ls"]})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {F::Permission, R"({"decision":"deny","updatedInput":{"a":1},"reason":"no"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Negato dall'isola di Brisel"},"hookEventName":"PermissionRequest"}})"},
      // Antigravity: the app's reason when it is a string, else ours on a deny.
      {F::Antigravity, R"({"decision":"deny","reason":"troppo rischioso"})", R"({"decision":"deny","reason":"troppo rischioso"})"},
      {F::Antigravity, R"({"decision":"deny","reason":""})", R"({"decision":"deny","reason":""})"},
      {F::Antigravity, R"({"decision":"deny","reason":5})", R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})"},
      {F::Antigravity, R"({"decision":"deny"})", R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})"},
      {F::Antigravity, R"({"decision":"allow","reason":"ok"})", R"({"decision":"allow","reason":"ok"})"},
      {F::Antigravity, R"({"decision":"allow","updatedInput":{"a":1}})", R"({"decision":"allow"})"},
      // Copilot CLI.
      {F::Behavior, R"({"decision":"allow","reason":"ok","updatedInput":{"command":"ls"}})", R"({"behavior":"allow"})"},
      {F::Behavior, R"({"decision":"deny","reason":"no"})", R"({"behavior":"deny","message":"Negato dall'isola di Brisel"})"},
      // Droid.
      {F::ToolDecision, R"({"decision":"allow","reason":"ok","updatedInput":{"command":"ls"}})",
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow"}})"},
      {F::ToolDecision, R"({"decision":"deny","reason":"no"})",
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Negato dall'isola di Brisel"}})"},
      // OpenCode and Kilo, through their plugin.
      {F::Reply, R"({"decision":"allow","updatedInput":{"command":"ls"}})", R"({"response":"once"})"},
      {F::Reply, R"({"decision":"deny","reason":"no"})", R"({"response":"reject"})"},
      // Cline, through its plugin's beforeTool.
      {F::ToolPolicy, R"({"decision":"allow","updatedInput":{"command":"ls"}})", R"({"policy":{"autoApprove":true}})"},
      {F::ToolPolicy, R"({"decision":"deny","reason":"no"})", R"({"reason":"Negato dall'isola di Brisel","skip":true})"},
      // Pi, through its extension's tool_call handler.
      {F::ToolCall, R"({"decision":"allow","updatedInput":{"command":"ls"}})", R"({"block":false})"},
      {F::ToolCall, R"({"decision":"deny","reason":"no"})", R"({"block":true,"reason":"Negato dall'isola di Brisel"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdictText(c.form, c.reply), c.verdict) << static_cast<int>(c.form) << " " << c.reply;
  }
}

TEST(DecisionVerdict, NoUsableDecision) {
  for (const char* reply : {R"({})", R"({"decision":"Allow"})", R"({"decision":"ask"})",
                            R"({"decision":1})", R"({"decision":null})",
                            R"({"decision":["allow"]})", R"({"decision":"allow "})"}) {
    for (const VerdictForm form : {VerdictForm::Antigravity, VerdictForm::Permission, VerdictForm::Behavior,
                                   VerdictForm::ToolDecision, VerdictForm::Reply,
                                   VerdictForm::ToolPolicy, VerdictForm::ToolCall}) {
      EXPECT_EQ(verdictText(form, reply), "(none)") << reply;
    }
  }
}

TEST(FallbackVerdict, DependsOnEventAndTool) {
  struct Case { const char* event; const char* tool; const char* verdict; };
  const Case cases[] = {
      {"PreToolUse", "ask_question", R"({"decision":"allow"})"},
      {"PreToolUse", "run_command", R"({"decision":"ask"})"},
      {"PreToolUse", "", R"({"decision":"ask"})"},
      {"PreToolUse", "Ask_question", R"({"decision":"ask"})"},
      {"Stop", "ask_question", "{}"},
      {"", "", "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*writeCompact(fallbackVerdict(c.event, c.tool)), c.verdict)
        << c.event << " " << c.tool;
  }
  EXPECT_EQ(*writeCompact(emptyVerdict()), "{}");
}

}  // namespace
}  // namespace brisel
