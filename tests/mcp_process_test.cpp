// The built bridge in MCP mode against the stand-in app on a temporary HOME.
#include <gtest/gtest.h>

#include "fake_app.h"
#include "json/json.h"
#include "process.h"

namespace brisel {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempHome;

class McpSession : public ::testing::Test {
 protected:
  ProcessResult serve(const std::string& input, std::vector<std::string> args = {"mcp", "testagent"},
                      bool closeStdout = false) {
    ProcessOptions options;
    options.args = std::move(args);
    options.input = input;
    options.env = {{"HOME", home_.path()}};
    options.closeStdoutEarly = closeStdout;
    ProcessResult result = testing::runBridge(options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    return result;
  }

  /// The response lines, each parsed.
  static std::vector<Json> lines(const std::string& out) {
    std::vector<Json> parsed;
    size_t start = 0;
    while (start < out.size()) {
      const size_t end = out.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "response without its line feed";
      if (end == std::string::npos) break;
      parsed.push_back(readObject(out.substr(start, end - start)).value_or(Json()));
      start = end + 1;
    }
    return parsed;
  }

  static std::string call(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}\n";
  }

  static Json result(const std::string& text, bool error) {
    return Json{{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", error}};
  }

  TempHome home_;
};

TEST_F(McpSession, NotifyAndAskReachTheApp) {
  FakeApp app(home_.path(), {AppScript::Answer::Reply, R"({"decision":"Sì, procedi"})" "\n"});
  const std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
      call(1, "brisel_notify", R"({"title":"Fatto","message":"Build finita","n":1.5})") +
      call(2, "brisel_ask", R"({"question":"Deploy?","options":["Sì, procedi","No"]})");
  const std::vector<Json> responses = lines(serve(input).out);
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0]["id"], 0);
  EXPECT_EQ(responses[0]["result"]["serverInfo"], (Json{{"name", "brisel"}, {"version", "3.0"}}));
  EXPECT_EQ(responses[1], (Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result("Avviso mostrato nel notch.", false)}}));
  EXPECT_EQ(responses[2]["result"], result("L'utente ha scelto: Sì, procedi", false));

  // Two connections: the app may take them up in either order.
  std::vector<std::string> got = app.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  if (readObject(got[0]).value_or(Json())["wait"] == true) std::swap(got[0], got[1]);
  EXPECT_EQ(*readObject(got[0]), *readObject(
      R"({"source":"mcp","wait":false,"payload":{"tool":"brisel_notify","agent":"testagent","arguments":{"title":"Fatto","message":"Build finita","n":1.5}}})"));
  EXPECT_EQ(*readObject(got[1]), *readObject(
      R"({"source":"mcp","wait":true,"payload":{"tool":"brisel_ask","agent":"testagent","arguments":{"question":"Deploy?","options":["Sì, procedi","No"]}}})"));
}

TEST_F(McpSession, AppAbsentOrSilentOrClosing) {
  const std::string input = call(1, "brisel_notify", R"({"title":"T"})") + call(2, "brisel_ask", "{}");
  const Json absent = result("Brisel non è aperta su questo Mac: avviso non mostrato.", true);
  std::vector<Json> responses = lines(serve(input).out);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0]["result"], absent);
  EXPECT_EQ(responses[1]["result"], absent);

  for (const AppScript& script : {AppScript{AppScript::Answer::Close, ""},
                                  AppScript{AppScript::Answer::Reply, "{\"decision\":7}\n"},
                                  AppScript{AppScript::Answer::Reply, "[\"x\"]\n"}}) {
    FakeApp app(home_.path(), script);
    responses = lines(serve(call(3, "brisel_ask", "{}")).out);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]["result"], result("L'utente non ha risposto dall'isola.", false));
  }
}

TEST_F(McpSession, LineFramingAndAgentName) {
  FakeApp app(home_.path(), {AppScript::Answer::Reply, ""});
  const std::string big(3 << 20, 'x');
  const std::string input = "\r\n{\"id\":1,\"method\":\"ping\"}\r\n\nnot json\n[1]\n" +
                            call(2, "brisel_notify", "{\"message\":\"" + big + "\"}") +
                            "{\"id\":\"last\",\"method\":\"ping\"}";  // no line feed
  const ProcessResult run = serve(input, {"mcp"});
  EXPECT_EQ(run.out,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"text\":\"Avviso mostrato nel notch.\",\"type\":\"text\"}],\"isError\":false}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":\"last\",\"result\":{}}\n");
  const std::vector<std::string> got = app.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  const Json envelope = *readObject(got[0]);
  EXPECT_EQ(envelope["payload"]["agent"], "");
  EXPECT_EQ(envelope["payload"]["arguments"]["message"], big);

  EXPECT_EQ(serve("").out, "");
}

TEST_F(McpSession, ClientClosingStdoutEndsTheServerQuietly) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/list"})" "\n";
  const ProcessResult run = serve(input, {"mcp", "x"}, /*closeStdout=*/true);
  EXPECT_EQ(run.signal, 0);
}

}  // namespace
}  // namespace brisel
