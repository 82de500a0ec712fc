// The bridge waits for the user's click as long as it says it does, and no
// longer: a hook run 45 seconds per read of the reply, brisel_ask 60, each
// against a stand-in app that never answers. Built as an executable of its
// own, so that these minutes pass while the rest of the tests compile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app.h"
#include "json/json.h"
#include "process.h"

namespace brisel {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempHome;

ProcessResult runBridgeAt(const TempHome& home, std::vector<std::string> args, const std::string& input) {
  ProcessOptions options;
  options.args = std::move(args);
  options.input = input;
  options.env = {{"HOME", home.path()}, {"BRISEL_CHAT", std::nullopt}, {"__CFBundleIdentifier", std::nullopt}};
  ProcessResult result = testing::runBridge(options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  return result;
}

// Antigravity's question left unanswered: its fallback verdict after 45 s.
TEST(Waits, AHookRunGivesUpAfterFortyFiveSeconds) {
  TempHome home;
  FakeApp app(home.path(), {AppScript::Answer::Silent, ""});
  const ProcessResult result = runBridgeAt(home, {"antigravity"}, R"({"toolCall":{"name":"ask_question"}})");
  EXPECT_EQ(result.out, R"({"decision":"allow"})");
  EXPECT_GE(result.seconds, 44.0);
  EXPECT_LT(result.seconds, 55.0);
}

// brisel_ask left unanswered: its result after 60 s, and the session goes
// on in order.
TEST(Waits, AskGivesUpAfterSixtySeconds) {
  TempHome home;
  FakeApp app(home.path(), {AppScript::Answer::Silent, ""});
  const ProcessResult run = runBridgeAt(
      home, {"mcp", "testagent"},
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brisel_ask","arguments":{}}})" "\n"
      R"({"id":2,"method":"ping"})" "\n");
  const size_t feed = run.out.find('\n');
  ASSERT_NE(feed, std::string::npos);
  const Json first = readObject(run.out.substr(0, feed)).value_or(Json());
  EXPECT_EQ(first["result"], (Json{{"content", Json::array({{{"type", "text"},
                                                              {"text", "L'utente non ha risposto dall'isola."}}})},
                                   {"isError", false}}));
  EXPECT_EQ(readObject(run.out.substr(feed + 1)).value_or(Json())["id"], 2);  // served after the ask, in order
  EXPECT_GE(run.seconds, 59.0);
  EXPECT_LT(run.seconds, 70.0);
}

}  // namespace
}  // namespace brisel
