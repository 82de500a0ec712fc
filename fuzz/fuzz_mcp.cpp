// MCP: arbitrary input through the line reader and the whole dispatch, tool
// calls included, against a stand-in for the app link. Each request line
// gets exactly one JSON-RPC 2.0 response with its own id; nothing else does.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include "check.h"
#include "json/json.h"
#include "io/stdio.h"
#include "mcp/loop.h"

using namespace brisel;

namespace {

CallResult stubResult;
int stubCalls = 0;

CallResult stubCall(const Json& payload, bool wait) {
  ++stubCalls;
  FUZZ_CHECK(payload.size() == 3 && payload["arguments"].is_object());
  FUZZ_CHECK(wait == (payload["tool"] == "brisel_ask"));
  return stubResult;
}

/// The lines of `data` as the server must see them.
std::vector<std::string> splitLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  stubResult.sent = fdp.ConsumeBool();
  stubResult.answer.reset();
  if (fdp.ConsumeBool()) {
    // The link's answers come out of the JSON parser: valid UTF-8 only.
    std::string answer = fdp.ConsumeRandomLengthString(32);
    if (writeCompact(Json(answer))) stubResult.answer = std::move(answer);
  }
  const std::string input = fdp.ConsumeBytesAsString(fdp.remaining_bytes());

  int ends[2];
  if (::pipe(ends) != 0) return 0;
  (void)!::write(ends[1], input.data(), input.size());  // within a pipe's buffer
  ::close(ends[1]);

  StderrGuard guard;
  static const McpServer server("fuzz", stubCall);
  LineReader reader(ends[0]);
  const std::vector<std::string> expectedLines = splitLines(input);
  size_t index = 0;
  while (std::optional<std::string> line = reader.next()) {
    FUZZ_CHECK(index < expectedLines.size() && *line == expectedLines[index]);
    ++index;
    stubCalls = 0;
    const std::optional<std::string> response = server.handleLine(*line);

    const std::optional<Json> request = readObject(*line);
    const std::string* method = request ? stringMember(*request, "method") : nullptr;
    const bool isRequest = method && request->contains("id");
    FUZZ_CHECK(response.has_value() == isRequest);
    FUZZ_CHECK(stubCalls <= 1);
    if (!response) continue;

    FUZZ_CHECK(response->find('\n') == std::string::npos);
    const std::optional<Json> parsed = readObject(*response);
    FUZZ_CHECK(parsed && parsed->size() == 3);
    FUZZ_CHECK((*parsed)["jsonrpc"] == "2.0");
    FUZZ_CHECK((*parsed)["id"] == (*request)["id"]);
    const bool known = *method == "initialize" || *method == "ping" ||
                       *method == "tools/list" || *method == "tools/call";
    FUZZ_CHECK(parsed->contains("result") == known && parsed->contains("error") == !known);
    if (!known) {
      FUZZ_CHECK((*parsed)["error"]["code"] == -32601);
      FUZZ_CHECK((*parsed)["error"]["message"] == "Metodo non supportato: " + *method);
    }
    if (*method == "tools/call") {
      FUZZ_CHECK((*parsed)["result"]["isError"].is_boolean());
    } else {
      FUZZ_CHECK(stubCalls == 0);
    }
  }
  FUZZ_CHECK(index == expectedLines.size());
  ::close(ends[0]);
  return 0;
}
