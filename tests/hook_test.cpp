// The built bridge in hook mode against the stand-in app on a temporary HOME.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "fake_app.h"
#include "json/json.h"
#include "link/endpoint.h"
#include "process.h"

namespace brisel {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempHome;

AppScript answering(const std::string& reply) { return {AppScript::Answer::Reply, reply}; }
AppScript answering(AppScript::Answer answer) { return {answer, ""}; }

const char kAllow[] =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";
const char kDeny[] =
    R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Negato dall'isola di Brisel"},"hookEventName":"PermissionRequest"}})";
const char kPermissionEvent[] =
    R"({"session_id":"s1","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build","timeout":120000}})";

class HookMode : public ::testing::Test {
 protected:
  /// Runs the bridge with HOME set to the temporary home and the two
  /// variables it reads unset unless `env` sets them.
  ProcessResult hook(std::vector<std::string> args, const std::string& input,
                     std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.args = std::move(args);
    options.input = input;
    options.env = {{"HOME", home_.path()},
                   {"BRISEL_CHAT", std::nullopt},
                   {"__CFBundleIdentifier", std::nullopt}};
    for (auto& [k, v] : env) options.env[k] = v;
    ProcessResult result = testing::runBridge(options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    return result;
  }

  /// The one envelope the app received, parsed; fails the test otherwise.
  Json onlyEnvelope(FakeApp& app) {
    const std::vector<std::string> got = app.waitFor(1);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return Json();
    EXPECT_EQ(got[0].find('\n'), std::string::npos);
    std::optional<Json> envelope = readObject(got[0]);
    EXPECT_TRUE(envelope) << got[0];
    return envelope.value_or(Json());
  }

  TempHome home_;
};

TEST_F(HookMode, PermissionRequestGetsTheUsersClick) {
  struct Case { const char* source; std::string reply; const char* verdict; };
  const Case cases[] = {
      {"claude", AppScript::replyLine("allow"), kAllow},
      {"codex", AppScript::replyLine("allow"), kAllow},
      {"claude", AppScript::replyLine("deny"), kDeny},
      {"claude", R"({"decision":"allow","updatedInput":{"command":"ls","n":1.5}})" "\n",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"command":"ls","n":1.5}},"hookEventName":"PermissionRequest"}})"},
      {"claude", R"({"decision":"deny","reason":"no","updatedInput":{"a":1}})" "\n", kDeny},
      {"claude", "{\"decision\":\"allow\"}\n{\"decision\":\"deny\"}\n", kAllow},
      {"codex", "{\"decision\":\"deny\"}", kDeny},  // closed without a line feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.reply);
    FakeApp app(home_.path(), answering(c.reply));
    EXPECT_EQ(hook({c.source, "PermissionRequest"}, kPermissionEvent).out, c.verdict);
    const Json envelope = onlyEnvelope(app);
    Json payload = *readObject(kPermissionEvent);
    payload["brisel_event"] = "PermissionRequest";
    EXPECT_EQ(envelope, (Json{{"source", c.source}, {"wait", true}, {"payload", payload}}));
  }
}

TEST_F(HookMode, CopilotAndQwenGetTheUsersClickInTheirOwnFormAndGeminiOnlyNotifies) {
  const char kCopilotEvent[] =
      R"({"hookName":"permissionRequest","sessionId":"s1","toolName":"bash","toolInput":{"command":"touch x"},"permissionSuggestions":[]})";
  struct Case { const char* source; const char* event; const char* input; std::string reply; const char* verdict; bool wait; };
  const Case cases[] = {
      {"copilot", "permissionRequest", kCopilotEvent, AppScript::replyLine("allow"), R"({"behavior":"allow"})", true},
      {"copilot", "permissionRequest", kCopilotEvent, R"({"decision":"deny","reason":"no"})" "\n",
       R"({"behavior":"deny","message":"Negato dall'isola di Brisel"})", true},
      {"copilot", "permissionRequest", kCopilotEvent, "{\"decision\":\"ask\"}\n", "", true},
      {"qwen", "PermissionRequest", kPermissionEvent, AppScript::replyLine("allow"), kAllow, true},
      {"qwen", "PermissionRequest", kPermissionEvent, AppScript::replyLine("deny"), kDeny, true},
      {"gemini", "Notification", R"({"hook_event_name":"Notification","notification_type":"ToolPermission"})",
       AppScript::replyLine("allow"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.reply);
    FakeApp app(home_.path(), answering(c.reply));
    EXPECT_EQ(hook({c.source, c.event}, c.input).out, c.verdict);
    const Json envelope = onlyEnvelope(app);
    EXPECT_EQ(envelope["source"], c.source);
    EXPECT_EQ(envelope["wait"], c.wait);
    EXPECT_EQ(envelope["payload"]["brisel_event"], c.event);
  }
}

// Cline's PreToolUse hook file runs the bridge before every tool call: it
// waits only where Cline itself would ask (its auto-approve saved off; the
// command line that started the test says nothing of it) and records the
// verdict, which the plugin's run on beforeTool prints, once.
TEST_F(HookMode, ClineAsksOnlyWithAutoApproveOffAndItsPluginGetsTheAnswer) {
  const std::string settings = home_.path() + "/.cline/data/settings/global-settings.json";
  const std::map<std::string, std::optional<std::string>> env = {
      {"CLINE_DIR", std::nullopt}, {"CLINE_DATA_DIR", std::nullopt}, {"CLINE_GLOBAL_SETTINGS_PATH", std::nullopt}};
  const auto event = [](const char* tool, const char* task) {
    return R"({"taskId":")" + std::string(task) + R"(","hookName":"tool_call","tool_call":{"id":"call_1","name":")" +
           tool + R"(","input":{"commands":["touch x"]}}})";
  };
  // The plugin's event: the same call, its input's members in another order.
  const auto pickup = [](const char* tool) {
    return R"({"hook_event_name":"beforeTool","taskId":"conv_1","tool_call":{"id":"call_1","name":")" +
           std::string(tool) + R"(","input":{ "commands" : [ "touch x" ] }}})";
  };
  struct Case { const char* saved; const char* tool; std::string reply; const char* verdict; bool wait; };
  const Case cases[] = {
      {R"({"toolAutoApprove":false})", "run_commands", AppScript::replyLine("allow"), R"({"policy":{"autoApprove":true}})", true},
      {R"({"toolAutoApprove":false})", "editor", AppScript::replyLine("deny"),
       R"({"reason":"Negato dall'isola di Brisel","skip":true})", true},
      {R"({"toolAutoApprove":false})", "run_commands", "{\"decision\":\"ask\"}\n", "", true},
      {R"({"toolAutoApprove":false})", "read_files", AppScript::replyLine("deny"), "", false},
      {R"({"toolAutoApprove":true})", "run_commands", AppScript::replyLine("deny"), "", false},
      {nullptr, "run_commands", AppScript::replyLine("deny"), "", false},  // Cline's default: on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.saved ? c.saved : "(none)") + " " + c.tool + " " + c.reply);
    std::filesystem::remove(settings);
    if (c.saved) {
      std::filesystem::create_directories(home_.path() + "/.cline/data/settings");
      std::ofstream(settings) << c.saved;
    }
    FakeApp app(home_.path(), answering(c.reply));
    EXPECT_EQ(hook({"cline", "PreToolUse"}, event(c.tool, "conv_1"), env).out, "");
    const Json envelope = onlyEnvelope(app);
    EXPECT_EQ(envelope["source"], "cline");
    EXPECT_EQ(envelope["wait"], c.wait);
    EXPECT_EQ(envelope["payload"]["tool_call"]["name"], c.tool);
    // The plugin's turn: the verdict once, and the app is not told.
    EXPECT_EQ(hook({"cline", "beforeTool"}, pickup(c.tool), env).out, c.verdict);
    EXPECT_EQ(hook({"cline", "beforeTool"}, pickup(c.tool), env).out, "");
    EXPECT_EQ(app.waitFor(2, 200).size(), 1u);
  }
  // Ids that would reach outside the records' folder name no record: not asked.
  std::ofstream(settings) << R"({"toolAutoApprove":false})";
  FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
  EXPECT_EQ(hook({"cline", "PreToolUse"}, event("run_commands", "../../x"), env).out, "");
  EXPECT_EQ(onlyEnvelope(app)["wait"], false);
  // An input nested 100,000 levels deep (200 kB): no digest is taken of it,
  // so no hand-off, and Cline asks as it would without the notch; the app
  // is told of the call as it came.
  const std::string deep = R"({"taskId":"conv_1","tool_call":{"id":"call_1","name":"run_commands","input":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_EQ(hook({"cline", "PreToolUse"}, deep, env).out, "");
  const std::vector<std::string> got = app.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].find(R"("wait":false)"), std::string::npos);
  EXPECT_NE(got[1].find(std::string(100000, '[')), std::string::npos);
  EXPECT_EQ(hook({"cline", "beforeTool"}, deep, env).out, "");
}

// Pi's extension runs the bridge on every tool call: the notch is asked
// only in the mode "ask" and only before a tool that changes something;
// with no decision, Pi's own dialog where it has a UI, else a block.
TEST_F(HookMode, PiAsksOnlyWhenAskedToAndSaysWhatToDoWithoutADecision) {
  const auto event = [](const char* mode, const char* tool, const char* ui) {
    return R"({"type":"tool_call","toolName":")" + std::string(tool) +
           R"(","toolCallId":"c1","input":{"command":"touch x"},"brisel_mode":")" + mode + R"(","brisel_ui":")" +
           ui + R"("})";
  };
  const std::string blocked = R"({"block":true,"reason":"Non è stato possibile chiedere all'isola di Brisel"})";
  const std::string dialog =
      R"({"confirm":{"message":"Consentire bash?\n\ntouch x","title":"L'isola di Brisel non ha risposto"},)"
      R"("reason":"Negato nella finestra di Pi"})";
  struct Case { const char* mode; const char* tool; const char* ui; std::optional<std::string> reply; std::string out; bool wait; };
  const Case cases[] = {
      {"ask", "bash", "no", AppScript::replyLine("allow"), R"({"block":false})", true},
      {"ask", "write", "yes", AppScript::replyLine("deny"), R"({"block":true,"reason":"Negato dall'isola di Brisel"})", true},
      {"ask", "bash", "no", "{\"decision\":\"later\"}\n", blocked, true},
      {"ask", "bash", "no", std::nullopt, blocked, false},
      {"ask", "bash", "yes", std::nullopt, dialog, false},
      {"ask", "read", "no", AppScript::replyLine("deny"), "", false},
      {"tell", "bash", "no", AppScript::replyLine("deny"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.tool + " " + c.ui + " " + c.reply.value_or("(no app)"));
    std::optional<FakeApp> app;
    if (c.reply) app.emplace(home_.path(), answering(*c.reply));
    EXPECT_EQ(hook({"pi", "tool_call"}, event(c.mode, c.tool, c.ui)).out, c.out);
    if (app) {
      const Json envelope = onlyEnvelope(*app);
      EXPECT_EQ(envelope["source"], "pi");
      EXPECT_EQ(envelope["wait"], c.wait);
      EXPECT_EQ(envelope["payload"]["brisel_event"], "tool_call");
    }
  }
}

TEST_F(HookMode, AntigravityPreToolUse) {
  struct Case { const char* input; std::string reply; const char* verdict; };
  const Case cases[] = {
      {R"({"toolCall":{"name":"run_command"}})", R"({"decision":"allow"})" "\n", R"({"decision":"allow"})"},
      {R"({"toolCall":{"name":"run_command"}})", R"({"decision":"deny","reason":"no"})" "\n", R"({"decision":"deny","reason":"no"})"},
      {R"({"toolCall":{"name":"run_command"}})", R"({"decision":"deny"})" "\n", R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})"},
      {R"({"toolCall":{"name":"run_command"}})", R"({"decision":"later"})" "\n", R"({"decision":"ask"})"},
      {R"({"toolCall":{"name":"ask_question"}})", "[1]\n", R"({"decision":"allow"})"},
      {R"({"toolCall":null})", "\n", R"({"decision":"ask"})"},
      {R"({"hook_event_name":"PreToolUse"})", R"({"decision":5})" "\n", R"({"decision":"ask"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.reply);
    FakeApp app(home_.path(), answering(c.reply));
    EXPECT_EQ(hook({"antigravity"}, c.input).out, c.verdict);
    const Json envelope = onlyEnvelope(app);
    EXPECT_EQ(envelope["source"], "antigravity");
    EXPECT_EQ(envelope["wait"], true);
    EXPECT_EQ(envelope["payload"]["brisel_event"], "PreToolUse");
  }
}

TEST_F(HookMode, NoUsableDecisionLeavesClaudeAndCodexToTheirDefault) {
  const AppScript scripts[] = {
      answering(AppScript::Answer::Close),
      answering(AppScript::Answer::CloseBeforeRead),
      answering("\n"),
      answering("[{\"decision\":\"allow\"}]\n"),
      answering("{\"decision\":\"allow\"} trailing\n"),
      answering("{\"decision\":\"Allow\"}\n"),
      answering("{\"decision\":null}\n"),
      answering("not json\n"),
  };
  for (const AppScript& script : scripts) {
    SCOPED_TRACE(script.reply);
    FakeApp app(home_.path(), script);
    EXPECT_EQ(hook({"claude", "PermissionRequest"}, kPermissionEvent).out, "");
    EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}").out, R"({"decision":"ask"})");
  }
}

TEST_F(HookMode, OtherEventsAreOnlyForwarded) {
  struct Case { std::vector<std::string> args; const char* input; const char* out; const char* source; bool hasEvent; };
  const Case cases[] = {
      {{}, R"({"hook_event_name":"Stop"})", "", "agent", true},
      {{"claude", "Stop"}, R"({"n":1})", "", "claude", true},
      {{"codex", "PreToolUse"}, "{}", "", "codex", true},
      {{"claude"}, R"({"toolCall":{"name":"x"}})", "", "claude", false},
      {{"antigravity", "PermissionRequest"}, "{}", "{}", "antigravity", true},
      {{"antigravity"}, R"({"prompt":"ciao"})", "{}", "antigravity", false},
      {{"Claude", "PermissionRequest"}, "{}", "", "Claude", true},
      {{"", "PermissionRequest"}, "{}", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The app would answer, but a bridge that does not wait never reads it.
    AppScript script = answering(AppScript::replyLine("allow"));
    script.answerAll = true;
    FakeApp app(home_.path(), script);
    EXPECT_EQ(hook(c.args, c.input).out, c.out);
    const Json envelope = onlyEnvelope(app);
    EXPECT_EQ(envelope["source"], c.source);
    EXPECT_EQ(envelope["wait"], false);
    EXPECT_EQ(envelope["payload"].contains("brisel_event"), c.hasEvent);
  }
}

TEST_F(HookMode, PayloadKeepsTheEventAndAddsAppAndEventNames) {
  const char* input =
      R"({"hook_event_name":"Notification","n":1.5,"big":12345678901234567890,"t":true,"z":null,)"
      R"("a":[1,"é\u0000"],"brisel_app":"own","brisel_event":"own","nested":{"x":{}}})";
  struct Case { std::optional<std::string> bundle; const char* app; };
  const Case cases[] = {{std::nullopt, "own"}, {"", ""}, {"com.example.Terminal", "com.example.Terminal"}};
  for (const Case& c : cases) {
    FakeApp app(home_.path(), answering(""));
    EXPECT_EQ(hook({"codex"}, input, {{"__CFBundleIdentifier", c.bundle}}).out, "");
    Json expected = *readObject(input);
    expected["brisel_app"] = c.app;
    expected["brisel_event"] = "Notification";
    EXPECT_EQ(onlyEnvelope(app)["payload"], expected);
  }
}

TEST_F(HookMode, InputThatIsNotAnObjectEndsSilently) {
  FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
  for (const char* input : {"", "[]", "[{\"toolCall\":{}}]", "\"x\"", "not json", "{\"a\":1} {}", "{"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(hook({"antigravity", "PreToolUse"}, input, {{"BRISEL_CHAT", "1"}}).out, "");
    EXPECT_EQ(hook({"claude", "PermissionRequest"}, input).out, "");
  }
  ProcessOptions closed;
  closed.args = {"antigravity", "PreToolUse"};
  closed.stdinClosed = true;
  closed.env = {{"HOME", home_.path()}};
  const ProcessResult result = testing::runBridge(closed);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(app.received().empty());
}

TEST_F(HookMode, ChatModeAnswersAntigravityWithoutTheApp) {
  FakeApp app(home_.path(), answering(AppScript::replyLine("deny")));
  EXPECT_EQ(hook({"antigravity"}, R"({"toolCall":{"name":"ask_question"}})", {{"BRISEL_CHAT", "1"}}).out,
            R"({"decision":"allow"})");
  EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}", {{"BRISEL_CHAT", "1"}}).out, R"({"decision":"ask"})");
  EXPECT_EQ(hook({"antigravity", "Stop"}, "{}", {{"BRISEL_CHAT", "1"}}).out, "{}");
  EXPECT_TRUE(app.received().empty());
  // Only exactly "1", and only for Antigravity.
  for (const char* value : {" 1", "01", "yes", ""}) {
    EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}", {{"BRISEL_CHAT", value}}).out,
              R"({"decision":"deny","reason":"Negato dall'isola di Brisel"})");
  }
  EXPECT_EQ(hook({"claude", "PermissionRequest"}, "{}", {{"BRISEL_CHAT", "1"}}).out, kDeny);
  EXPECT_EQ(app.waitFor(5).size(), 5u);
}

TEST_F(HookMode, AppNotRunning) {
  EXPECT_EQ(hook({"antigravity"}, R"({"toolCall":{"name":"ask_question"}})").out, R"({"decision":"allow"})");
  EXPECT_EQ(hook({"antigravity", "PreToolUse"}, R"({"toolCall":{"name":"run_command"}})").out, R"({"decision":"ask"})");
  EXPECT_EQ(hook({"antigravity", "Stop"}, "{}").out, "{}");
  EXPECT_EQ(hook({"claude", "PermissionRequest"}, "{}").out, "");
  EXPECT_EQ(hook({"codex", "PermissionRequest"}, "{}").out, "");
  // A socket file with nobody listening is the same.
  { FakeApp app(home_.path(), answering("")); }
  ASSERT_TRUE(::symlink("/nonexistent", socketPath(home_.path()).c_str()) == 0);
  EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}").out, R"({"decision":"ask"})");
}

TEST_F(HookMode, SocketThatCannotBeCreatedIsSilentEvenForAntigravity) {
  // With only the standard streams allowed, socket() fails; a dynamically
  // linked program would already fail to load its libraries.
  if (!BRISEL_BRIDGE_STATIC) GTEST_SKIP() << "needs the statically linked bridge";
  FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
  ProcessOptions options;
  options.args = {"antigravity", "PreToolUse"};
  options.input = "{}";
  options.env = {{"HOME", home_.path()}, {"BRISEL_CHAT", std::nullopt}};
  options.maxFiles = 3;  // standard streams only: socket() fails
  const ProcessResult result = testing::runBridge(options);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(app.received().empty());
}

TEST_F(HookMode, SocketPathLimitIs103Bytes) {
  const std::string tail = "/" + std::string(kSocketRelativePath);
  TempHome fits(103 - tail.size());
  TempHome tooLong(104 - tail.size());
  ASSERT_EQ(socketPath(fits.path()).size(), 103u);
  ASSERT_EQ(socketPath(tooLong.path()).size(), 104u);
  {
    FakeApp app(fits.path(), answering(AppScript::replyLine("allow")));
    ASSERT_TRUE(app.listening());
    EXPECT_EQ(hook({"claude", "PermissionRequest"}, "{}", {{"HOME", fits.path()}}).out, kAllow);
    EXPECT_EQ(app.received().size(), 1u);
  }
  {
    // Linux can listen on a 104-byte path, macOS cannot; either way the
    // bridge must not try: a failed connect would print the fallback.
    FakeApp app(tooLong.path(), answering(AppScript::replyLine("allow")));
    EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}", {{"HOME", tooLong.path()}}).out, "");
    EXPECT_TRUE(app.received().empty());
  }
}

TEST_F(HookMode, HomeWithTrailingSlashAndNonAsciiName) {
  TempHome wide(0);
  const std::string home = wide.path() + "/Città/";
  FakeApp app(home, answering(AppScript::replyLine("allow")));
  ASSERT_TRUE(app.listening());
  EXPECT_EQ(hook({"codex", "PermissionRequest"}, "{}", {{"HOME", home}}).out, kAllow);
}

TEST_F(HookMode, EnvelopeThatCannotBeWrittenSendsNothing) {
  FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
  // An event name that is not UTF-8 cannot go into the JSON envelope.
  EXPECT_EQ(hook({"antigravity", "PreToolUse\xff"}, "{}").out, "");
  EXPECT_EQ(hook({"claude\xff", "PermissionRequest"}, "{}").out, "");
  EXPECT_EQ(hook({"claude", "PermissionRequest"}, "{}", {{"__CFBundleIdentifier", "a\xc3"}}).out, "");
  const std::vector<std::string> got = app.waitFor(3);
  EXPECT_EQ(got, std::vector<std::string>(3, ""));  // connected, then closed
}

TEST_F(HookMode, LongReplyInSmallPiecesIsJoined) {
  const std::string reason(2000, 'r');
  AppScript script = answering(AppScript::replyLine("deny", &reason));
  script.answer = AppScript::Answer::Trickle;
  FakeApp app(home_.path(), script);
  EXPECT_EQ(hook({"antigravity", "PreToolUse"}, "{}").out,
            R"({"decision":"deny","reason":")" + reason + "\"}");
}

TEST_F(HookMode, NotWaitingDoesNotWaitForASilentApp) {
  FakeApp app(home_.path(), answering(AppScript::Answer::Silent));
  EXPECT_LT(hook({"antigravity", "Stop"}, "{}").seconds, 5.0);
  EXPECT_LT(hook({"claude", "Stop"}, "{}").seconds, 5.0);
  EXPECT_EQ(app.waitFor(2).size(), 2u);
}

TEST_F(HookMode, ListenerOfAnotherUserGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const std::string path = socketPath(home_.path());
  { FakeApp makeDirs(home_.path(), answering("")); }
  int report[2], ready[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = testing::listenAsNobody(path);
    (void)!::write(ready[1], "r", 1);
    pollfd p{fd, POLLIN, 0};
    long total = -1;
    if (::poll(&p, 1, 10000) > 0) {
      const int conn = ::accept(fd, nullptr, nullptr);
      char buf[4096];
      total = 0;
      for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) total += n;
    }
    (void)!::write(report[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(ready[1]);
  char listening = 0;
  ASSERT_EQ(::read(ready[0], &listening, 1), 1) << "the other user's listener did not start";
  ::close(ready[0]);
  EXPECT_EQ(hook({"antigravity", "PreToolUse"}, R"({"secret":"s3cr3t"})").out, R"({"decision":"ask"})");
  long total = -2;
  EXPECT_EQ(::read(report[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
  EXPECT_EQ(total, 0) << "bytes that reached another user's listener";
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
}

// A person at a terminal gets an answer; an agent never passes these, and
// anything else, near misses included, is still a hook run.
TEST_F(HookMode, VersionAndHelpAnswerAPerson) {
  ProcessResult r = hook({"--version"}, "{}");
  EXPECT_EQ(r.out, "brisel-bridge " BRISEL_VERSION "\n");
  for (const char* flag : {"--help", "-h"}) {
    r = hook({flag}, "");
    EXPECT_EQ(r.out.rfind("usage: brisel-bridge [AGENT [EVENT]] < event.json\n", 0), 0u) << flag;
  }
  FakeApp app(home_.path(), answering(""));
  EXPECT_EQ(hook({"--Version"}, "{}").out, "");
  EXPECT_EQ(app.waitFor(1).size(), 1u);
}

}  // namespace
}  // namespace brisel

namespace brisel {
namespace {

// Under a live brisel-acp (named by $BRISEL_ACP_PID and found among the
// bridge's ancestors: here the test itself) the relay asks the notch and
// reports the turn's end: each agent's question gets at once what it gets
// without a decision and the app is not asked, its turn's end and a notice
// of the question are not forwarded, and every other event is. A variable
// whose relay is gone, or that names no relay, changes nothing.
TEST_F(HookMode, UnderBriselAcpTheHooksStandBackFromTheQuestionAndTheTurnsEnd) {
  const std::string here = std::to_string(::getpid());
  const std::string pi = R"({"type":"tool_call","toolName":"bash","toolCallId":"c1","input":{"command":"touch x"},)"
                         R"("brisel_mode":"ask","brisel_ui":")";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    bool forwarded;
  };
  const Case cases[] = {
      {{"claude"}, kPermissionEvent, "", false},
      {{"codex", "PermissionRequest"}, "{}", "", false},
      {{"qwen"}, kPermissionEvent, "", false},
      {{"copilot", "permissionRequest"}, R"({"toolName":"bash"})", "", false},
      {{"droid"}, R"({"hook_event_name":"PreToolUse","tool_name":"Execute","permission_mode":"auto-low",)"
                  R"("tool_input":{"riskLevel":"high"}})", "", false},
      {{"opencode", "permission.asked"}, R"({"id":"per_1","permission":"bash"})", "", false},
      {{"antigravity", "PreToolUse"}, R"({"toolCall":{"name":"run_command"}})", R"({"decision":"ask"})", false},
      {{"pi", "tool_call"}, pi + "yes\"}",
       R"({"confirm":{"message":"Consentire bash?\n\ntouch x","title":"L'isola di Brisel non ha risposto"},)"
       R"("reason":"Negato nella finestra di Pi"})",
       false},
      {{"pi", "tool_call"}, pi + "no\"}", R"({"block":true,"reason":"Non è stato possibile chiedere all'isola di Brisel"})",
       false},
      {{"claude"}, R"({"hook_event_name":"Stop","session_id":"s1"})", "", false},
      {{"gemini"}, R"({"hook_event_name":"AfterAgent"})", "", false},
      {{"opencode", "session.idle"}, R"({"sessionID":"s1"})", "", false},
      {{"pi", "agent_end"}, "{}", "", false},
      {{"copilot", "agentStop"}, "{}", "", false},
      {{"antigravity", "Stop"}, "{}", "{}", false},
      {{"claude"}, R"({"hook_event_name":"Notification","notification_type":"permission_prompt"})", "", false},
      {{"gemini"}, R"({"hook_event_name":"Notification","notification_type":"ToolPermission"})", "", false},
      // Forwarded as anywhere else.
      {{"claude"}, R"({"hook_event_name":"Notification","notification_type":"idle_prompt"})", "", true},
      {{"claude"}, R"({"hook_event_name":"SubagentStop"})", "", true},
      {{"codex", "SessionStart"}, "{}", "", true},
      {{"pi", "tool_call"}, R"({"type":"tool_call","toolName":"read","brisel_mode":"ask"})", "", true},
      {{"pi", "tool_call"}, R"({"type":"tool_call","toolName":"bash","brisel_mode":"tell"})", "", true},
      {{"someagent", "Stop"}, "{}", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input);
    FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
    EXPECT_EQ(hook(c.args, c.input, {{"BRISEL_ACP_PID", here}}).out, c.out);
    EXPECT_EQ(app.waitFor(1, c.forwarded ? 30000 : 200).size(), c.forwarded ? 1u : 0u);
  }
  // Cline: the plugin's pickup finds no verdict, so Cline asks over ACP.
  const std::string settings = home_.path() + "/.cline/data/settings/global-settings.json";
  std::filesystem::create_directories(home_.path() + "/.cline/data/settings");
  std::ofstream(settings) << R"({"toolAutoApprove":false})";
  const std::map<std::string, std::optional<std::string>> cline = {
      {"BRISEL_ACP_PID", here}, {"CLINE_DIR", std::nullopt}, {"CLINE_DATA_DIR", std::nullopt},
      {"CLINE_GLOBAL_SETTINGS_PATH", std::nullopt}};
  {
    FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
    const std::string call = R"({"taskId":"conv_1","tool_call":{"id":"call_1","name":"run_commands","input":{}}})";
    EXPECT_EQ(hook({"cline", "PreToolUse"}, call, cline).out, "");
    EXPECT_EQ(hook({"cline", "beforeTool"}, call, cline).out, "");
    EXPECT_EQ(app.waitFor(1, 200).size(), 0u);
  }

  // A relay that is gone, one that is not above the bridge (a sibling), and
  // values that name no relay: the question goes to the app as ever.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const pid_t beside = ::fork();
  if (beside == 0) {
    ::pause();
    ::_exit(0);
  }
  for (const std::string& value : {std::to_string(gone), std::to_string(beside), std::string("1"), std::string("0"),
                                   std::string("-1"), here + "x", std::string("")}) {
    SCOPED_TRACE("BRISEL_ACP_PID=" + value);
    FakeApp app(home_.path(), answering(AppScript::replyLine("allow")));
    EXPECT_EQ(hook({"claude"}, kPermissionEvent, {{"BRISEL_ACP_PID", value}}).out, kAllow);
    EXPECT_EQ(app.waitFor(1).size(), 1u);
  }
  ::kill(beside, SIGKILL);
  ::waitpid(beside, nullptr, 0);
}

}  // namespace
}  // namespace brisel
