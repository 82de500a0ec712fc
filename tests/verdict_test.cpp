#include "hook/verdict.h"

#include <gtest/gtest.h>

namespace brisel {
namespace {

std::string verdictText(VerdictForm form, const char* reply) {
  const std::optional<Json> verdict = decisionVerdict(form, *readObject(reply));
  return verdict ? *writeCompact(*verdict) : "(none)";
}

TEST(DecisionVerdict, PermissionVerdictForClaudeCodexAndQwen) {
  struct Case { const char* reply; const char* verdict; };
  const Case cases[] = {
      {R"({"decision":"allow"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {R"({"decision":"allow","updatedInput":{"command":"ls -la"},"reason":"r"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"command":"ls -la"}},"hookEventName":"PermissionRequest"}})"},
      {R"({"decision":"allow","updatedInput":"ls"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {R"({"decision":"allow","updatedInput":["ls"]})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {R"({"decision":"deny","updatedInput":{"a":1},"reason":"no"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Negato dall'isola di Brisel"},"hookEventName":"PermissionRequest"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdictText(VerdictForm::Permission, c.reply), c.verdict) << c.reply;
}

TEST(DecisionVerdict, DecisionVerdictForAntigravity) {
  struct Case { const char* reply; const char* verdict; };
  const Case cases[] = {
      {R"({"decision":"deny","reason":"troppo rischioso"})", R"({"decision":"deny","reason":"troppo rischioso"})"},
      {R"({"decision":"deny","reason":""})", R"({"decision":"deny","reason":""})"},
      {R"({"decision":"deny","reason":5})", R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})"},
      {R"({"decision":"deny"})", R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})"},
      {R"({"decision":"allow","reason":"ok"})", R"({"decision":"allow","reason":"ok"})"},
      {R"({"decision":"allow","updatedInput":{"a":1}})", R"({"decision":"allow"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdictText(VerdictForm::Antigravity, c.reply), c.verdict) << c.reply;
}

TEST(DecisionVerdict, BehaviorVerdictForCopilot) {
  struct Case { const char* reply; const char* verdict; };
  const Case cases[] = {
      {R"({"decision":"allow","reason":"ok","updatedInput":{"command":"ls"}})", R"({"behavior":"allow"})"},
      {R"({"decision":"deny","reason":"no"})", R"({"behavior":"deny","message":"Negato dall'isola di Brisel"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdictText(VerdictForm::Behavior, c.reply), c.verdict) << c.reply;
}

TEST(DecisionVerdict, ToolDecisionForDroid) {
  struct Case { const char* reply; const char* verdict; };
  const Case cases[] = {
      {R"({"decision":"allow","reason":"ok","updatedInput":{"command":"ls"}})",
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow"}})"},
      {R"({"decision":"deny","reason":"no"})",
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Negato dall'isola di Brisel"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdictText(VerdictForm::ToolDecision, c.reply), c.verdict) << c.reply;
}

TEST(DecisionVerdict, ReplyForOpenCodeAndKilo) {
  EXPECT_EQ(verdictText(VerdictForm::Reply, R"({"decision":"allow","updatedInput":{"command":"ls"}})"),
            R"({"response":"once"})");
  EXPECT_EQ(verdictText(VerdictForm::Reply, R"({"decision":"deny","reason":"no"})"), R"({"response":"reject"})");
}

TEST(DecisionVerdict, BeforeToolResultForCline) {
  EXPECT_EQ(verdictText(VerdictForm::ToolPolicy, R"({"decision":"allow","updatedInput":{"command":"ls"}})"),
            R"({"policy":{"autoApprove":true}})");
  EXPECT_EQ(verdictText(VerdictForm::ToolPolicy, R"({"decision":"deny","reason":"no"})"),
            R"({"reason":"Negato dall'isola di Brisel","skip":true})");
}

TEST(DecisionVerdict, NoUsableDecision) {
  for (const char* reply : {R"({})", R"({"decision":"Allow"})", R"({"decision":"ask"})",
                            R"({"decision":1})", R"({"decision":null})",
                            R"({"decision":["allow"]})", R"({"decision":"allow "})"}) {
    for (const VerdictForm form : {VerdictForm::Antigravity, VerdictForm::Permission, VerdictForm::Behavior,
                                   VerdictForm::ToolDecision, VerdictForm::Reply,
                                   VerdictForm::ToolPolicy}) {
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
