// The built bridge under faults: an app that misbehaves, an agent that goes
// away, inputs of every size, many runs at once. Every run must end with
// status 0, nothing on stderr and the outcome the hook-run table gives.
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "fake_app.h"
#include "json/json.h"
#include "link/endpoint.h"
#include "link/exchange.h"
#include "process.h"

namespace brisel {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempHome;

class Faults : public ::testing::Test {
 protected:
  ProcessOptions options(std::vector<std::string> args, std::string input) {
    ProcessOptions o;
    o.args = std::move(args);
    o.input = std::move(input);
    o.env = {{"HOME", home_.path()}, {"BRISEL_CHAT", std::nullopt}, {"__CFBundleIdentifier", std::nullopt}};
    return o;
  }
  ProcessResult run(const ProcessOptions& o) {
    ProcessResult result = testing::runBridge(o);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  /// A hook event of about `bytes` bytes: a Write of a long text full of
  /// escapes and non-ASCII letters, and many small objects.
  static std::string bigEvent(size_t bytes, const char* eventName) {
    std::string text;
    while (text.size() < bytes / 2) text += "Città \\\"è\\\\ bella\\n\\t€ ";
    std::string items;
    for (int i = 0; items.size() < bytes / 2; ++i) {
      if (i) items += ',';
      items.append("{\"id\":").append(std::to_string(i)).append(",\"ok\":true,\"v\":1.5}");
    }
    return std::string("{\"hook_event_name\":\"") + eventName +
           "\",\"tool_name\":\"Write\",\"tool_input\":{\"content\":\"" + text + "\",\"items\":[" + items + "]}}";
  }

  TempHome home_;
};

TEST_F(Faults, LargeEventIsForwardedIntact) {
  FakeApp app(home_.path(), {AppScript::Answer::Reply, "{\"decision\":\"allow\"}\n"});
  const std::string event = bigEvent(20 << 20, "PermissionRequest");
  EXPECT_EQ(run(options({"claude"}, event)).out,
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
  const std::vector<std::string> got = app.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  Json expected = *readObject(event);
  expected["brisel_event"] = "PermissionRequest";
  EXPECT_EQ((*readObject(got[0]))["payload"], expected);
}

TEST_F(Faults, AppResetsWhileTheEnvelopeIsWritten) {
  FakeApp app(home_.path(), {AppScript::Answer::Reset, ""});
  const std::string event = bigEvent(8 << 20, "PreToolUse");
  EXPECT_EQ(run(options({"claude", "PermissionRequest"}, event)).out, "");
  EXPECT_EQ(run(options({"antigravity"}, event)).out, R"({"decision":"ask"})");
  EXPECT_EQ(run(options({"antigravity", "Stop"}, R"({"hook_event_name":"Stop"})")).out, "{}");
}

TEST_F(Faults, AppFloodsWithoutALineFeed) {
  AppScript script{AppScript::Answer::Flood, ""};
  script.floodBytes = 50 << 20;
  FakeApp app(home_.path(), script);
  EXPECT_EQ(run(options({"codex", "PermissionRequest"}, "{}")).out, "");
  EXPECT_EQ(run(options({"antigravity", "PreToolUse"}, "{}")).out, R"({"decision":"ask"})");
}

// An app that sends far more than any reply without a line feed: the bridge
// stops reading at its limit, so its memory stays bounded and Antigravity
// still gets its fallback verdict.
TEST_F(Faults, EndlessReplyIsCutAtTheLimit) {
  AppScript script{AppScript::Answer::Flood, ""};
  script.floodBytes = size_t{4} * kMaxReplyBytes;
  FakeApp app(home_.path(), script);
  const long limitKilobytes = static_cast<long>(kMaxReplyBytes / 1024);
  for (const auto& [args, verdict] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"antigravity", "PreToolUse"}, R"({"decision":"ask"})"},
           {{"claude", "PermissionRequest"}, ""}}) {
    const ProcessResult r = run(options(args, "{}"));
    EXPECT_EQ(r.out, verdict);
    // AddressSanitizer's shadow memory and allocator add their own share.
    if (!BRISEL_SANITIZED) {
      EXPECT_LT(r.peakKilobytes, limitKilobytes + 8 * 1024) << "peak " << r.peakKilobytes << " KB";
    }
  }
  // A reply just under the limit, with its line feed, is still read.
  AppScript big{AppScript::Answer::Reply,
                R"({"decision":"allow","reason":")" + std::string(kMaxReplyBytes - 64, 'r') + "\"}\n"};
  FakeApp second(home_.path(), big);
  const ProcessResult r = run(options({"antigravity", "PreToolUse"}, "{}"));
  EXPECT_EQ(r.out.substr(0, 33), R"({"decision":"allow","reason":"rrr)");
  EXPECT_EQ(r.out.size(), kMaxReplyBytes - 64 + 32);
}

// A listener that has stopped accepting, its queue full: on Linux a plain
// connect would wait for room for ever. Each run ends within seconds, with
// the outcome of an app that cannot be reached, and doctor --fix neither
// hangs nor removes the socket.
TEST_F(Faults, AListenerThatNeverAcceptsHoldsNothingUp) {
  const std::string path = socketPath(home_.path());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    queued.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;  // the queue is full
  }
  struct Case { std::vector<std::string> args; const char* input; const char* out; };
  const Case cases[] = {
      {{"claude", "Stop"}, R"({"hook_event_name":"Stop"})", ""},
      {{"claude", "PermissionRequest"}, R"({"hook_event_name":"PermissionRequest"})", ""},
      {{"antigravity"}, R"({"toolCall":{"name":"run_command"}})", R"({"decision":"ask"})"},
      {{"mcp", "claude"},
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brisel_notify","arguments":{"message":"m"}}})" "\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProcessResult r = run(options(c.args, c.input));
    if (c.out) EXPECT_EQ(r.out, c.out);
    else EXPECT_NE(r.out.find(R"("isError":true)"), std::string::npos) << r.out;
    EXPECT_LT(r.seconds, 3 * kSocketWaitSeconds);
  }
  ProcessOptions doctor;
  doctor.args = {"doctor", "--fix", "--bridge", testing::bridgePath()};
  doctor.env = {{"HOME", home_.path()}};
  const ProcessResult d = testing::runProgram(testing::setupPath(), doctor);
  EXPECT_EQ(d.status, 1) << d.out;
  EXPECT_NE(d.out.find("[FAIL] app: nothing listens on"), std::string::npos) << d.out;
  EXPECT_LT(d.seconds, 20);
  EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "doctor --fix removed a socket that may yet accept";
  for (const int fd : queued) ::close(fd);
  ::close(listener);
}

TEST_F(Faults, AgentClosesStdoutBeforeTheVerdict) {
  FakeApp app(home_.path(), {AppScript::Answer::Reply, "{\"decision\":\"deny\"}\n"});
  for (const char* source : {"claude", "antigravity"}) {
    ProcessOptions o = options({source, source == std::string("claude") ? "PermissionRequest" : "PreToolUse"}, "{}");
    o.closeStdoutEarly = true;
    run(o);
  }
  // And in MCP mode, between responses.
  ProcessOptions o = options({"mcp", "x"}, "");
  for (int i = 0; i < 5000; ++i) o.input += "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
  o.input += R"({"id":"n","method":"tools/call","params":{"name":"brisel_notify"}})" "\n";
  o.closeStdoutEarly = true;
  run(o);
}

TEST_F(Faults, AThousandRunsFiftyAtATime) {
  FakeApp app(home_.path(), {AppScript::Answer::Reply, "{\"decision\":\"allow\",\"reason\":\"ok\"}\n"});
  // Under the sanitizers a tenth: they watch the same paths at the same
  // concurrency, and a thousand runs are for the release build's timing.
  constexpr int kThreads = 50, kRunsEach = BRISEL_SANITIZED ? 2 : 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRunsEach; ++i) {
        const std::string id = std::to_string(t * kRunsEach + i);
        const bool agy = i % 2 == 0;
        ProcessOptions o = options({agy ? "antigravity" : "claude", agy ? "PreToolUse" : "Stop"},
                                   "{\"run\":" + id + "}");
        const ProcessResult r = testing::runBridge(o);
        const std::string expected = agy ? R"({"decision":"allow","reason":"ok"})" : "";
        if (r.out != expected || !r.err.empty() || r.status != 0) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  const std::vector<std::string> got = app.waitFor(kThreads * kRunsEach, 20000);
  ASSERT_EQ(got.size(), size_t{kThreads * kRunsEach});
  std::set<int> runs;
  for (const std::string& line : got) runs.insert((*readObject(line))["payload"]["run"].get<int>());
  EXPECT_EQ(runs.size(), size_t{kThreads * kRunsEach});  // each one once
}

}  // namespace
}  // namespace brisel
