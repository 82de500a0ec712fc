// brisel-acp, black-box: the built relay between the test (playing the
// editor) and the scripted stand-in agent, with the stand-in app on a
// temporary HOME. Exact bytes both ways, what the app got, the status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.h"
#include "io/stdio.h"
#include "json/json.h"
#include "process.h"

extern char** environ;

namespace brisel {
namespace {

using testing::TempHome;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Questions as three real agents word them.
const char kGeminiOptions[] =
    R"([{"optionId":"proceed_always","name":"Always","kind":"allow_always"},)"
    R"({"optionId":"proceed_once","name":"Once","kind":"allow_once"},)"
    R"({"optionId":"cancel","name":"Cancel","kind":"reject_once"}])";
const char kQwenOptions[] =
    R"([{"optionId":"proceed_once","name":"Yes","kind":"allow_once"},)"
    R"({"optionId":"proceed_once_and_switch_to_default","name":"Yes, and","kind":"allow_once"},)"
    R"({"optionId":"cancel","name":"No","kind":"reject_once"}])";
const char kCodexOptions[] =
    R"([{"optionId":"approved","name":"Yes","kind":"allow_once"},)"
    R"({"optionId":"approved-execpolicy-amendment","name":"Always","kind":"allow_always"},)"
    R"({"optionId":"abort","name":"No","kind":"reject_once"}])";

/// The agent's permission request `id` (JSON text) in `session`.
std::string permissionRequest(const std::string& id, const std::string& session, const std::string& options) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"session/request_permission","params":{"sessionId":")" +
         session + R"(","toolCall":{"toolCallId":"t1","title":"touch x","kind":"execute"},"options":)" + options +
         "}}";
}

class AcpRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = home_.path() + "/control";
    log_ = home_.path() + "/agent.log";
    ASSERT_EQ(::mkfifo(control_.c_str(), 0600), 0);
    controlFd_ = ::open(control_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(controlFd_, 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    ::close(controlFd_);
  }

  /// A new stand-in agent's control, log and editor, for the next case.
  void again() {
    TearDown();
    for (const std::string& file : {control_, log_, log_ + ".end"}) ::unlink(file.c_str());
    editorRead_.clear();
    err_.clear();
    SetUp();
  }

  /// Starts brisel-acp with `args` before the agent's command (none: the
  /// stand-in agent), and the environment's `env` set or removed.
  void start(std::vector<std::string> args, std::vector<std::string> command = {},
             std::map<std::string, std::optional<std::string>> env = {}) {
    if (command.empty()) command = {BRISEL_FAKE_ACP_AGENT_PATH, control_, log_};
    args.insert(args.begin(), BRISEL_ACP_PATH);
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    env.emplace("HOME", home_.path());
    env.emplace("__CFBundleIdentifier", std::nullopt);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env) {
      if (value) vars.push_back(name + "=" + *value);
    }
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], controlFd_}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    lastPid_ = pid_;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    toRelay_ = in[1];
    fromRelay_ = out[0];
    errRelay_ = err[0];
    ::fcntl(toRelay_, F_SETFD, FD_CLOEXEC);
    ::fcntl(fromRelay_, F_SETFD, FD_CLOEXEC);
    ::fcntl(errRelay_, F_SETFD, FD_CLOEXEC);
    // The agent and its descendants share brisel-acp's standard error: read
    // what is there when it exits, never wait for their end.
    ::fcntl(errRelay_, F_SETFL, O_NONBLOCK);
  }

  /// The agent writes `line` and a line feed (or carries out a command).
  void agentSays(const std::string& line) { ASSERT_TRUE(writeAll(controlFd_, line + "\n")); }
  /// The editor writes `bytes`.
  void editorSays(const std::string& bytes) { ASSERT_TRUE(writeAll(toRelay_, bytes)); }
  void editorEnds() {
    ::close(toRelay_);
    toRelay_ = -1;
  }

  /// What the editor has read, once it has read `count` bytes or more, or
  /// `ms` milliseconds passed.
  std::string editorGot(size_t count, int ms = 20000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    char buf[1 << 16];
    while (editorRead_.size() < count && Clock::now() < until) {
      pollfd p{fromRelay_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fromRelay_, buf, sizeof buf);
      if (n <= 0) break;
      editorRead_.append(buf, static_cast<size_t>(n));
    }
    return editorRead_;
  }
  /// The editor's lines so far, once it has `count` of them.
  std::vector<std::string> editorLines(size_t count, int ms = 20000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    for (;;) {
      lines.clear();
      std::stringstream all(editorRead_);
      for (std::string line; std::getline(all, line);) lines.push_back(line);
      if (lines.size() >= count || Clock::now() >= until) return lines;
      editorGot(editorRead_.size() + 1, 50);
    }
  }
  /// What the agent has read, once it holds `text` or `ms` milliseconds passed.
  std::string agentGot(const std::string& text, int ms = 20000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::string got = slurp(log_);
    while (got.find(text) == std::string::npos && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      got = slurp(log_);
    }
    return got;
  }

  /// Waits for brisel-acp to exit: its status as a shell gives it.
  int finish() {
    if (toRelay_ >= 0) ::close(toRelay_);
    toRelay_ = -1;
    editorGot(SIZE_MAX, 60000);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    char buf[4096];
    for (ssize_t n; (n = ::read(errRelay_, buf, sizeof buf)) > 0;) err_.append(buf, static_cast<size_t>(n));
    ::close(fromRelay_);
    ::close(errRelay_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TempHome home_;
  std::string control_, log_;
  int controlFd_ = -1, toRelay_ = -1, fromRelay_ = -1, errRelay_ = -1;
  pid_t pid_ = -1, lastPid_ = -1;
  std::string editorRead_, err_;
};

// Every line passes on byte for byte and in order, both ways: requests,
// answers, notifications, errors, lines that are not JSON, long lines; the
// editor's end of input is the agent's, and the agent's status is ours.
TEST_F(AcpRelay, RelaysEveryLineAsItCame) {
  start({});
  const std::vector<std::string> toEditor = {
      R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":1,"agentInfo":{"name":"x"}}})",
      R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"text":"h\u00e9\"}\n"}}})",
      R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":{"path":"/etc/hostname"}})",
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"no"}})",
      "not JSON at all { [",
      "",
      R"(  {"jsonrpc" : "2.0", "method" : "session/update" , "params" : {}}  )",
  };
  std::string expected;
  for (const std::string& line : toEditor) {
    agentSays(line);
    expected += line + "\n";
  }
  agentSays("!big 12582912");  // 12 MiB, as the stand-in writes it
  std::string big = R"({"jsonrpc":"2.0","method":"session/update","params":{"text":")";
  big.append(12582912 - big.size() - 4, 'x').append("\"}}\n");
  expected += big;
  const std::string bigEditorLine = R"({"jsonrpc":"2.0","id":1,"method":"session/prompt","params":{"prompt":")" +
                                    std::string(11 << 20, 'y') + "\"}}\n";
  const std::string fromEditor = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
                                 "\n" +
                                 bigEditorLine + "not JSON\n\n" + R"({"jsonrpc":"2.0","id":7,"result":{"content":"x"}})" +
                                 "\n" + R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})" + "\n";
  std::thread editor([&] { editorSays(fromEditor); });
  EXPECT_EQ(editorGot(expected.size()), expected);
  editor.join();
  editorEnds();
  EXPECT_EQ(agentGot("session/cancel"), fromEditor);
  for (int i = 0; i < 500 && ::access((log_ + ".end").c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(::access((log_ + ".end").c_str(), F_OK), 0) << "the agent's input did not end";
  agentSays(R"({"jsonrpc":"2.0","method":"last"})");
  agentSays("!exit 7");
  EXPECT_EQ(finish(), 7);
  EXPECT_EQ(editorRead_, expected + "{\"jsonrpc\":\"2.0\",\"method\":\"last\"}\n");
  EXPECT_EQ(err_, "");
}

// A question goes to the editor unchanged and to the app at once; the app's
// answer picks the first option of its kind for this call alone (never an
// "always"), the editor's copy is withdrawn and its late answer dropped.
// Ids match by value and type: numbers that are also the editor's, UUIDs.
TEST_F(AcpRelay, TheAppAnsweringFirstDecides) {
  struct Case {
    const char* decision;
    std::vector<std::string> args;  ///< Before --.
    const char* id;                 ///< The agent's request id, as JSON.
    const char* options;
    const char* chosen;
    const char* source;  ///< What the app is told the question comes from.
  };
  const Case cases[] = {
      {"allow", {}, "0", kGeminiOptions, "proceed_once", "gemini-cli"},
      {"deny", {}, "0", kGeminiOptions, "cancel", "gemini-cli"},
      {"allow", {"--source", "qwen"}, "2", kQwenOptions, "proceed_once", "qwen"},
      {"allow", {"--source=codex"}, R"("019a-uuid-0f")", kCodexOptions, "approved", "codex"},
      {"deny", {"--source", "codex"}, R"("019a-uuid-0f")", kCodexOptions, "abort", "codex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decision) + " " + c.id + " " + c.chosen);
    again();
    FakeApp app(home_.path(), {AppScript::Answer::Reply, AppScript::replyLine(c.decision)});
    start(c.args, {}, {{"__CFBundleIdentifier", "dev.zed.Zed"}});
    // The editor's own requests, whose ids the agent's request may share.
    editorSays(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":1}})" "\n");
    agentSays(R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":1,"agentInfo":{"name":"gemini-cli"}}})");
    editorSays(R"({"jsonrpc":"2.0","id":1,"method":"session/new","params":{"cwd":"/work/p","mcpServers":[]}})" "\n");
    agentSays(R"({"jsonrpc":"2.0","id":1,"result":{"sessionId":"s1"}})");
    editorSays(R"({"jsonrpc":"2.0","id":2,"method":"session/prompt","params":{"sessionId":"s1","prompt":[]}})" "\n");
    agentGot("session/prompt");
    const std::string request = permissionRequest(c.id, "s1", c.options);
    agentSays(request);
    const std::vector<std::string> lines = editorLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], request);
    EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":)" + std::string(c.id) + "}}");
    const std::string selected = R"({"jsonrpc":"2.0","id":)" + std::string(c.id) +
                                 R"(,"result":{"outcome":{"outcome":"selected","optionId":")" + c.chosen + "\"}}}\n";
    EXPECT_NE(agentGot(selected).find(selected), std::string::npos);
    // The editor's late answer never reaches the agent; its own requests'
    // answers (the same number) reach the editor.
    const std::string late = R"({"jsonrpc":"2.0","id":)" + std::string(c.id) +
                             R"(,"result":{"outcome":{"outcome":"cancelled"}}})" "\n";
    editorSays(late);
    agentSays(R"({"jsonrpc":"2.0","id":2,"result":{"stopReason":"end_turn"}})");
    editorSays(R"({"jsonrpc":"2.0","method":"after"})" "\n");
    EXPECT_EQ(agentGot("after").find(late), std::string::npos);
    EXPECT_EQ(editorLines(5).back(), R"({"jsonrpc":"2.0","id":2,"result":{"stopReason":"end_turn"}})");

    const std::vector<std::string> got = app.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    const Json question = readObject(got[0]).value_or(Json());
    EXPECT_EQ(question["source"], c.source);
    EXPECT_EQ(question["wait"], true);
    Json expected = readObject(request).value_or(Json())["params"];
    expected["hook_event_name"] = "PermissionRequest";
    expected["brisel_event"] = "PermissionRequest";
    expected["cwd"] = "/work/p";
    expected["brisel_app"] = "dev.zed.Zed";
    EXPECT_EQ(question["payload"], expected);
    EXPECT_EQ(readObject(got[1]).value_or(Json()),
              Json::parse(R"({"source":")" + std::string(c.source) + R"(","wait":false,"payload":{"hook_event_name":"Stop",)"
                          R"("brisel_event":"Stop","sessionId":"s1","stopReason":"end_turn","brisel_app":"dev.zed.Zed"}})"));
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(err_, "");
  }
}

// The editor answering first decides: its answer goes to the agent as it
// came, and the app's question is withdrawn at once. So it is for
// session/cancel, each of that session's questions and no other. With no
// usable decision from the app, or a question the notch cannot answer
// (no reject_once), the editor alone decides.
TEST_F(AcpRelay, TheEditorDecidesWhereTheAppDoesNot) {
  FakeApp app(home_.path(), {AppScript::Answer::Silent, ""});
  start({"--source", "opencode"});
  const std::string answer = R"({"jsonrpc":"2.0","id":"q1","result":{"outcome":{"outcome":"selected","optionId":"once"}}})";
  agentSays(permissionRequest(R"("q1")", "s1", kGeminiOptions));
  ASSERT_EQ(app.waitFor(1).size(), 1u);
  editorSays(answer + "\n");
  EXPECT_NE(agentGot(answer).find(answer), std::string::npos);
  EXPECT_EQ(app.waitWithdrawn(1), 1u);

  // Two sessions, a question each: session/cancel withdraws only its own.
  agentSays(permissionRequest("10", "a", kQwenOptions));
  agentSays(permissionRequest("11", "b", kQwenOptions));
  ASSERT_EQ(app.waitFor(3).size(), 3u);
  editorSays(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"a"}})" "\n");
  EXPECT_EQ(app.waitWithdrawn(2), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(app.waitWithdrawn(3, 0), 2u) << "b's question stays";
  const std::string cancelled = R"({"jsonrpc":"2.0","id":10,"result":{"outcome":{"outcome":"cancelled"}}})";
  editorSays(cancelled + "\n");
  EXPECT_NE(agentGot(cancelled).find(cancelled), std::string::npos);
  editorSays(R"({"jsonrpc":"2.0","id":11,"result":{"outcome":{"outcome":"selected","optionId":"cancel"}}})" "\n");
  EXPECT_EQ(app.waitWithdrawn(3), 3u);

  // A select list of allow_once choices alone: the editor's question only.
  const std::string select = permissionRequest("12", "a", R"([{"optionId":"a","name":"A","kind":"allow_once"},)"
                                                          R"({"optionId":"b","name":"B","kind":"allow_once"}])");
  agentSays(select);
  EXPECT_EQ(editorLines(4).back(), select);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(app.received().size(), 3u);
  agentSays("!exit 0");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(editorRead_.find("$/cancel_request"), std::string::npos);
}

TEST_F(AcpRelay, NoUsableDecisionLeavesTheQuestionToTheEditor) {
  for (const std::optional<std::string>& reply :
       {std::optional<std::string>(), std::optional<std::string>("{\"decision\":\"ask\"}\n"),
        std::optional<std::string>("not json\n")}) {
    SCOPED_TRACE(reply.value_or("(no app)"));
    again();
    std::optional<FakeApp> app;
    if (reply) app.emplace(home_.path(), AppScript{AppScript::Answer::Reply, *reply});
    start({});
    agentSays(permissionRequest("4", "s", kGeminiOptions));
    if (app) {
      ASSERT_EQ(app->waitFor(1).size(), 1u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string answer = R"({"jsonrpc":"2.0","id":4,"result":{"outcome":{"outcome":"selected","optionId":"proceed_once"}}})";
    editorSays(answer + "\n");
    EXPECT_EQ(agentGot(answer), answer + "\n");
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(editorRead_, permissionRequest("4", "s", kGeminiOptions) + "\n");
  }
}

// A command that cannot be started: one line on stderr naming it, nothing
// on stdout, a shell's status. Signals pass on; the agent's end is ours,
// even when a descendant of its holds its output.
TEST_F(AcpRelay, StartsStopsAndEndsAsAShellWould) {
  const std::string notRunnable = home_.path() + "/agent";
  { std::ofstream(notRunnable) << "#!/bin/sh\n"; }
  struct Case { std::string command; int status; std::string err; };
  for (const Case& c : {Case{"no-such-agent-here", 127, "brisel-acp: no-such-agent-here: command not found\n"},
                        Case{notRunnable, 126, "brisel-acp: " + notRunnable + ": cannot run it: Permission denied\n"}}) {
    again();
    start({}, {c.command});
    EXPECT_EQ(finish(), c.status);
    EXPECT_EQ(err_, c.err);
    EXPECT_EQ(editorRead_, "");
  }

  again();
  start({});
  agentSays(R"({"jsonrpc":"2.0","method":"x"})");
  editorLines(1);
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(finish(), 128 + SIGTERM);

  again();
  start({});
  const auto began = Clock::now();
  agentSays("!orphan");
  EXPECT_EQ(finish(), 0);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
}

// An editor that stops reading: brisel-acp stops reading the agent once it
// holds a few MiB, rather than growing.
TEST_F(AcpRelay, AnEditorThatStopsReadingHoldsTheAgentBack) {
  start({});
  for (int i = 0; i < 64; ++i) agentSays("!big 1048576");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string status = slurp("/proc/" + std::to_string(pid_) + "/status");
  if (status.empty()) GTEST_SKIP() << "no /proc";
  const size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos);
  const long peakKilobytes = std::atol(status.c_str() + at + 6);
  EXPECT_LT(peakKilobytes, BRISEL_SANITIZED ? 200 * 1024 : 24 * 1024);
  EXPECT_EQ(editorGot(64u << 20, 60000).size(), 64u << 20);
  agentSays("!exit 0");
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace brisel

namespace brisel {
namespace {

using Answer = AppScript::Answer;

/// The line that answers the agent's request `id` (JSON text) with `option`.
std::string selectedAnswer(const std::string& id, const std::string& option) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"outcome":{"outcome":"selected","optionId":")" + option +
         "\"}}}";
}

/// How many lines `text` holds.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The app decides question A; the agent, as JSON-RPC allows, asks B with
// A's id. B, and what follows it, wait until the editor has answered A:
// that answer (a late click, or the error after $/cancel_request) is
// dropped, and only then does B reach the editor and the app.
TEST_F(AcpRelay, AnAnswerReachesOnlyItsOwnQuestion) {
  const std::string lateAnswers[] = {
      selectedAnswer("7", "proceed_once"),
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32800,"message":"Request cancelled"}})",
  };
  for (const std::string& late : lateAnswers) {
    SCOPED_TRACE(late);
    again();
    std::optional<FakeApp> app(std::in_place, home_.path(), AppScript{Answer::Reply, AppScript::replyLine("deny")});
    start({});
    const std::string a = permissionRequest("7", "s", kGeminiOptions);
    agentSays(a);
    const std::string rejected = selectedAnswer("7", "cancel") + "\n";
    EXPECT_EQ(agentGot(rejected), rejected);
    ASSERT_EQ(editorLines(2).size(), 2u);
    app.reset();
    app.emplace(home_.path(), AppScript{Answer::Silent, ""});
    std::string b = a;
    b.replace(b.find("\"t1\""), 4, "\"t2\"");
    const std::string update = R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s"}})";
    agentSays(b);
    agentSays(update);
    EXPECT_EQ(lineCount(editorGot(SIZE_MAX, 300)), 2u) << "B went to the editor before it answered A";
    EXPECT_EQ(app->received().size(), 0u);
    editorSays(late + "\n");
    const std::vector<std::string> lines = editorLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], b);
    EXPECT_EQ(lines[3], update);
    ASSERT_EQ(app->waitFor(1).size(), 1u);
    const std::string allowB = selectedAnswer("7", "proceed_once");
    editorSays(allowB + "\n");
    EXPECT_EQ(agentGot(allowB), rejected + allowB + "\n");
    EXPECT_EQ(app->waitWithdrawn(1), 1u);
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
  }
}

// Ids are the same when their values are: the editor's 1 answers the
// agent's 1.0 (and the app's question is withdrawn, so the agent never
// gets a second answer); the string "1" is another id.
TEST_F(AcpRelay, IdsAreComparedByValue) {
  struct Case {
    const char* asked;
    const char* answered;
    bool same;
  };
  const Case cases[] = {{"1.0", "1", true},       {"1e0", "1", true},   {"10", "1E+1", true},    {"-0", "0", true},
                        {"0.10", "1e-1", true},   {"\"1\"", "1", false}, {"1", "\"1\"", false},  {"1", "2", false},
                        {"123456789012345678901", "123456789012345678901.0", true},
                        {"123456789012345678901", "123456789012345678902", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " " + c.answered);
    again();
    FakeApp app(home_.path(), AppScript{Answer::Silent, ""});
    start({});
    agentSays(permissionRequest(c.asked, "s", kQwenOptions));
    ASSERT_EQ(app.waitFor(1).size(), 1u);
    const std::string answer = selectedAnswer(c.answered, "proceed_once");
    editorSays(answer + "\n");
    EXPECT_EQ(agentGot(answer), answer + "\n");
    EXPECT_EQ(app.waitWithdrawn(1, c.same ? 30000 : 300), c.same ? 1u : 0u);
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
  }
}

// The relay's own lines (the answer to the agent, $/cancel_request to the
// editor) wait for the end of a long line in passing, both ways. The app
// takes its time so that it answers while the line is in passing; on a
// loaded machine it may answer before, and the own line then comes first.
TEST_F(AcpRelay, TheRelaysOwnLinesComeOnlyBetweenLines) {
  const std::string request = permissionRequest("5", "s", kGeminiOptions) + "\n";
  const std::string selected = selectedAnswer("5", "proceed_once") + "\n";
  const std::string cancel = R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":5}})" "\n";
  {  // The agent's 12 MiB line, the editor not reading while the app answers.
    AppScript script{Answer::Reply, AppScript::replyLine("allow")};
    script.thinkMs = 1000;
    FakeApp app(home_.path(), script);
    start({});
    agentSays(request.substr(0, request.size() - 1));
    agentSays("!big 12582912");
    ASSERT_EQ(app.waitFor(1).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the app answers meanwhile
    std::string big = R"({"jsonrpc":"2.0","method":"session/update","params":{"text":")";
    big.append(12582912 - big.size() - 4, 'x').append("\"}}\n");
    const std::string got = editorGot(request.size() + big.size() + cancel.size());
    EXPECT_TRUE(got == request + big + cancel || got == request + cancel + big) << "the editor's stream was cut into";
    EXPECT_EQ(agentGot(selected), selected);
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
  }
  {  // The editor's long line, half written when the app answers.
    again();
    AppScript script{Answer::Reply, AppScript::replyLine("allow")};
    script.thinkMs = 300;
    FakeApp app(home_.path(), script);
    start({});
    agentSays(request.substr(0, request.size() - 1));
    ASSERT_EQ(app.waitFor(1).size(), 1u);
    const std::string line = R"({"jsonrpc":"2.0","method":"x/notice","params":{"text":")" + std::string(2 << 20, 'y') +
                             "\"}}\n";
    editorSays(line.substr(0, 1 << 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    editorSays(line.substr(1 << 20));
    agentGot(selected);
    const std::string got = agentGot(line.substr(line.size() - 16));
    EXPECT_TRUE(got == line + selected || got == selected + line) << "the agent's stream was cut into";
    agentSays("!exit 0");
    EXPECT_EQ(finish(), 0);
  }
}

// An agent that closes its output and runs on: its input is closed, the
// editor is still read, and the relay ends with the agent.
TEST_F(AcpRelay, AnAgentThatClosesItsOutputStillEnds) {
  start({});
  agentSays("!close");
  for (int i = 0; i < 500 && ::access((log_ + ".end").c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(::access((log_ + ".end").c_str(), F_OK), 0) << "the agent's input stayed open";
  std::atomic<bool> written{false};
  std::thread editor([&] {
    editorSays(std::string(4 << 20, 'z') + "\n");
    written = true;
  });
  for (int i = 0; i < 1000 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(written) << "the editor was not read";
  agentSays("!exit 3");
  editor.join();
  EXPECT_EQ(finish(), 3);
}

// 2,000 questions held by a silent app: at most 64 reach it at once, the
// rest go to the editor alone, threads and memory stay bounded, and every
// question and answer still passes.
TEST_F(AcpRelay, QuestionsAtTheAppAreBounded) {
  FakeApp app(home_.path(), AppScript{Answer::Silent, ""});
  start({});
  std::string all;
  for (int i = 1; i <= 2000; ++i) all += permissionRequest(std::to_string(i), "s", kQwenOptions) + "\n";
  ASSERT_TRUE(writeAll(controlFd_, all));
  EXPECT_EQ(editorGot(all.size()), all);
  EXPECT_EQ(app.waitFor(64).size(), 64u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app.received().size(), 64u);
  const std::string status = slurp("/proc/" + std::to_string(pid_) + "/status");
  if (!status.empty()) {
    EXPECT_LE(std::atol(status.c_str() + status.find("Threads:") + 8), 70);
    EXPECT_LT(std::atol(status.c_str() + status.find("VmHWM:") + 6), BRISEL_SANITIZED ? 400 * 1024 : 48 * 1024);
  }
  std::string answers;
  for (int i = 1; i <= 2000; ++i) answers += selectedAnswer(std::to_string(i), "proceed_once") + "\n";
  std::thread editor([&] { editorSays(answers); });
  EXPECT_EQ(agentGot(selectedAnswer("2000", "proceed_once")), answers);
  editor.join();
  EXPECT_EQ(app.waitWithdrawn(64), 64u);
  agentSays("!exit 0");
  EXPECT_EQ(finish(), 0);
}

// A brisel-acp under another (an entry wrapped twice by hand) only relays:
// the outer one asks the notch, once.
TEST_F(AcpRelay, ARelayUnderARelayLeavesTheQuestionToIt) {
  FakeApp app(home_.path(), AppScript{Answer::Silent, ""});
  start({}, {BRISEL_ACP_PATH, "--source", "inner", "--", BRISEL_FAKE_ACP_AGENT_PATH, control_, log_});
  const std::string request = permissionRequest("3", "s", kGeminiOptions);
  agentSays(request);
  EXPECT_EQ(editorLines(1)[0], request);
  ASSERT_EQ(app.waitFor(1).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app.received().size(), 1u);
  const std::string answer = selectedAnswer("3", "proceed_once");
  editorSays(answer + "\n");
  EXPECT_EQ(agentGot(answer), answer + "\n");
  EXPECT_EQ(app.waitWithdrawn(1), 1u);
  agentSays("!exit 0");
  EXPECT_EQ(finish(), 0);
}

// The agent starts as a shell would start it (a script without "#!" run by
// /bin/sh), learns the relay's process id, gets each signal the relay is
// sent, and does not outlive a relay that was killed.
TEST_F(AcpRelay, TheAgentRunsAndEndsWithTheRelay) {
  const std::string script = home_.path() + "/agent script";
  { std::ofstream(script) << "printf '%s\\n' \"$BRISEL_ACP_PID\"\nexit 4\n"; }
  ::chmod(script.c_str(), 0755);
  start({}, {script});
  EXPECT_EQ(finish(), 4);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(editorRead_, std::to_string(lastPid_) + "\n");

  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(signal);
    again();
    start({});
    agentSays(R"({"jsonrpc":"2.0","method":"x"})");
    editorLines(1);
    ::kill(pid_, signal);
    EXPECT_EQ(finish(), 128 + signal);
  }

  again();
  start({});
  agentSays(R"({"jsonrpc":"2.0","method":"x"})");
  editorLines(1);
  const std::string children = slurp("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  if (children.empty()) GTEST_SKIP() << "no /proc";
  const pid_t agent = static_cast<pid_t>(std::atol(children.c_str()));
  ::kill(pid_, SIGKILL);
  EXPECT_EQ(finish(), 128 + SIGKILL);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    const std::string stat = slurp("/proc/" + std::to_string(agent) + "/stat");
    ended = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the agent outlived the relay";
}

}  // namespace
}  // namespace brisel
