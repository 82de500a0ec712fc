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
  pid_t pid_ = -1;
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

}  // namespace
}  // namespace brisel
