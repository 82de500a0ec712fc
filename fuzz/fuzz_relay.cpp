// brisel-acp's relay as a whole, between a scripted editor, agent and app
// that do what the input says, in any order: questions with reused ids
// written in other forms, answers late and early, session/cancel, long
// lines written in pieces while the app answers. Whatever they do:
//   - each side receives the other side's lines byte for byte and in
//     order, less the editor's answers the relay drops, plus the relay's
//     own lines, whole and between lines, and nothing else;
//   - the agent gets at most one answer per question, and only an answer
//     given to that question (by the editor, or by the app through the
//     relay).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "acp/relay.h"
#include "check.h"
#include "json/json.h"

using namespace brisel;
using namespace brisel::acp;

namespace {

/// A pipe whose ends never block.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    read = ends[0];
    write = ends[1];
    ::fcntl(read, F_SETFL, O_NONBLOCK);
    ::fcntl(write, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

/// The app: it records the questions and answers them when the input says.
class ScriptedApp : public AppPort {
 public:
  int fd() const override { return outcomes_.read; }
  bool canAsk() const override { return asked_.size() < 3; }  // a small bound, often reached
  void ask(uint64_t serial, std::string) override { asked_.push_back(serial); }
  void tell(std::string) override {}
  void withdraw(uint64_t serial) override { asked_.erase(std::remove(asked_.begin(), asked_.end(), serial), asked_.end()); }
  std::vector<AppOutcome> take() override {
    char bytes[64];
    while (::read(outcomes_.read, bytes, sizeof bytes) > 0) {
    }
    std::vector<AppOutcome> taken(ready_.begin(), ready_.end());
    ready_.clear();
    return taken;
  }
  /// The user clicks on one of the questions asked and not withdrawn.
  void answer(size_t pick, std::optional<std::string> decision) {
    if (asked_.empty()) return;
    const uint64_t serial = asked_[pick % asked_.size()];
    asked_.erase(asked_.begin() + static_cast<long>(pick % asked_.size()));
    ready_.push_back({serial, std::move(decision)});
    (void)!::write(outcomes_.write, "x", 1);
  }

 private:
  Pipe outcomes_;
  std::vector<uint64_t> asked_;
  std::deque<AppOutcome> ready_;
};

int gStatus = -1;
int reapScripted(const AgentProcess&) { return gStatus; }

/// What one side writes, and what it still has to write.
struct Writer {
  explicit Writer(int to) : fd(to) {}
  int fd;
  std::string written;  ///< Everything, in order.
  size_t sent = 0;
  std::vector<std::pair<size_t, size_t>> answers;  ///< Lines the relay may drop: [start, end).
  void add(const std::string& bytes) { written += bytes; }
  bool pump() {
    bool moved = false;
    while (sent < written.size()) {
      const ssize_t n = ::write(fd, written.data() + sent, written.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      moved = true;
    }
    return moved;
  }
  bool midLine() const { return !written.empty() && written.back() != '\n'; }
};

/// Reads what is there.
bool drainInto(int fd, std::string& into) {
  bool moved = false;
  char buf[1 << 16];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) {
    into.append(buf, static_cast<size_t>(n));
    moved = true;
  }
  return moved;
}

/// The complete lines of `text`, each with its line feed.
std::vector<std::string_view> wholeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) break;
    lines.push_back(text.substr(at, feed - at + 1));
    at = feed + 1;
  }
  return lines;
}

/// An id of the agent's: its kind and value, and a form to write it in.
std::string idText(bool string, int value, uint8_t form) {
  if (string) return "\"" + std::to_string(value) + "\"";
  const std::string v = std::to_string(value);
  switch (form % 5) {
    case 0: return v;
    case 1: return v + ".0";
    case 2: return v + "e0";
    case 3: return v + "0e-1";
    default: return v + ".000E+0";
  }
}

/// The key an id's value has in the model: kind and value.
std::string modelKey(const Json& id) {
  if (id.is_string()) return "s" + id.get<std::string>();
  if (id.is_number()) return "n" + std::to_string(static_cast<long long>(id.get<double>()));
  return "?";
}

/// The question number a line of ours carries: "t<n>", "y<n>", "r<n>" or "q":n.
std::optional<long> questionOf(const Json& message) {
  const Json* result = message.contains("result") ? &message["result"] : message.contains("error") ? &message["error"] : nullptr;
  if (!result || !result->is_object()) return std::nullopt;
  if (result->contains("q") && (*result)["q"].is_number_integer()) return (*result)["q"].get<long>();
  if (result->contains("outcome") && (*result)["outcome"].is_object() && (*result)["outcome"].contains("optionId")) {
    const Json& option = (*result)["outcome"]["optionId"];
    if (option.is_string() && option.get<std::string>().size() > 1) return std::stol(option.get<std::string>().substr(1));
  }
  return std::nullopt;
}

/// Whether `line` is one of the relay's own to the editor.
bool ownToEditor(std::string_view line) {
  return line.rfind(R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":)", 0) == 0 &&
         line.size() > 3 && line.substr(line.size() - 3) == "}}\n";
}

/// Whether `line` is one of the relay's own to the agent: an answer that
/// selects an option.
bool ownToAgent(std::string_view line) {
  return line.rfind(R"({"jsonrpc":"2.0","id":)", 0) == 0 &&
         line.find(R"(,"result":{"outcome":{"outcome":"selected","optionId":")") != std::string_view::npos &&
         line.find(R"("q":)") == std::string_view::npos;
}

/// `received` is `sent`'s whole lines in order, less those in `droppable`,
/// with lines for which `own` holds between them, and nothing else.
void checkStream(std::string_view received, std::string_view sent,
                 const std::vector<std::pair<size_t, size_t>>& droppable, bool (*own)(std::string_view)) {
  size_t at = 0;
  size_t drop = 0;
  for (const std::string_view line : wholeLines(received)) {
    for (;;) {
      while (drop < droppable.size() && droppable[drop].second <= at) ++drop;
      if (sent.substr(at, line.size()) == line) {
        at += line.size();
        break;
      }
      if (own(line)) break;
      FUZZ_CHECK(drop < droppable.size() && droppable[drop].first == at);  // dropped, or nothing it may be
      at = droppable[drop].second;
    }
  }
  while (drop < droppable.size() && droppable[drop].second <= at) ++drop;
  while (drop < droppable.size() && droppable[drop].first == at) at = droppable[drop++].second;
  // What is left after the last whole line: a last line without a line feed.
  const size_t tail = received.size() - (received.rfind('\n') == std::string_view::npos ? 0 : received.rfind('\n') + 1);
  FUZZ_CHECK(sent.size() - at == tail && sent.substr(at) == received.substr(received.size() - tail));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::signal(SIGPIPE, SIG_IGN);
  FuzzedDataProvider fdp(data, size);
  StderrGuard guard;
  Pipe editorIn, editorOut, agentIn, agentOut, exited;
  ScriptedApp app;
  gStatus = -1;
  RelayEnds ends;
  ends.editorIn = editorIn.read;
  ends.editorOut = editorOut.write;
  ends.agent = {12345, agentIn.write, agentOut.read, exited.read};
  ends.app = &app;
  ends.reap = reapScripted;
  RelayLoop relay(ends, RelayOptions{});
  // The relay closes the agent's input once it is done with it.
  agentIn.write = -1;

  Writer editor(editorIn.write), agent(agentOut.write);
  std::string toEditor, toAgent;
  size_t editorParsed = 0, agentParsed = 0;
  std::map<std::string, long> outstanding;       // the agent's questions by id, their number
  std::vector<std::pair<Json, long>> shown;      // what the editor was asked: id, number
  long questions = 0;

  // The agent reads its answers; the editor sees its questions.
  const auto look = [&] {
    const std::vector<std::string_view> agentLines = wholeLines(std::string_view(toAgent).substr(agentParsed));
    for (const std::string_view line : agentLines) {
      agentParsed += line.size();
      if (line.size() > 4096) continue;  // a long notice: no answer
      const std::optional<Json> message = readObject(line);
      if (!message || !message->contains("id") || message->contains("method")) continue;
      const auto it = outstanding.find(modelKey((*message)["id"]));
      FUZZ_CHECK(it != outstanding.end());  // no second answer, none to a question not asked
      FUZZ_CHECK(questionOf(*message) == it->second);  // the answer given to this question
      outstanding.erase(it);
    }
    const std::vector<std::string_view> editorLines = wholeLines(std::string_view(toEditor).substr(editorParsed));
    for (const std::string_view line : editorLines) {
      editorParsed += line.size();
      if (line.size() > 4096 || line.find("session/request_permission") == std::string_view::npos) continue;
      const std::optional<Json> message = readObject(line);
      if (!message || !message->contains("method") || (*message)["method"] != "session/request_permission") continue;
      const std::string call = (*message)["params"]["toolCall"]["toolCallId"].get<std::string>();
      shown.emplace_back((*message)["id"], std::stol(call.substr(1)));
    }
  };
  const auto settle = [&] {
    for (int round = 0; round < 200; ++round) {
      bool moved = editor.pump();
      moved = agent.pump() || moved;
      relay.step(0);
      moved |= drainInto(editorOut.read, toEditor);
      moved |= drainInto(agentIn.read, toAgent);
      look();
      if (!moved && editor.sent == editor.written.size() && agent.sent == agent.written.size()) {
        relay.step(0);
        if (!drainInto(editorOut.read, toEditor) && !drainInto(agentIn.read, toAgent)) return;
      }
    }
  };
  // A long line of one side's, begun or gone on with, and maybe ended.
  const auto longLine = [&fdp](Writer& side, const char* method) {
    if (!side.midLine()) side.add(R"({"jsonrpc":"2.0","method":")" + std::string(method) + R"(","params":{"text":")");
    side.add(std::string(fdp.ConsumeIntegralInRange<size_t>(1, 100000), 'x'));
    if (fdp.ConsumeBool()) side.add("\"}}\n");
  };
  // A line that is not JSON (nor ever an object), after the one begun ends.
  const auto junkLine = [&fdp](Writer& side) {
    if (side.midLine()) side.add("\"}}\n");
    std::string bytes = fdp.ConsumeRandomLengthString(40);
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || c == '{'; }), bytes.end());
    side.add(bytes + "\n");
  };

  while (fdp.remaining_bytes() > 0) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {  // the agent asks, with an id that is free at the agent
        if (agent.midLine()) agent.add("\"}}\n");
        const bool string = fdp.ConsumeBool();
        const int value = fdp.ConsumeIntegralInRange<int>(1, 3);
        const std::string id = idText(string, value, fdp.ConsumeIntegral<uint8_t>());
        const std::string key = (string ? "s" : "n") + std::to_string(value);
        if (outstanding.count(key)) break;
        const long n = ++questions;
        outstanding[key] = n;
        const std::string number = std::to_string(n);
        agent.add(R"({"jsonrpc":"2.0","id":)" + id +
                  R"(,"method":"session/request_permission","params":{"sessionId":"s","toolCall":{"toolCallId":"t)" +
                  number + R"("},"options":[{"optionId":"y)" + number + R"(","kind":"allow_once"},{"optionId":"r)" +
                  number + R"(","kind":"reject_once"}]}})" "\n");
        break;
      }
      case 1:  // the agent begins or goes on with a long line
        longLine(agent, "session/update");
        break;
      case 2:  // the agent writes what is not JSON
        junkLine(agent);
        break;
      case 3: {  // the editor answers a question it was shown, in its own form of the id
        if (shown.empty()) break;
        if (editor.midLine()) editor.add("\"}}\n");
        // Each question once, as an editor answers it.
        const size_t pick = fdp.ConsumeIntegral<size_t>() % shown.size();
        const auto [id, n] = shown[pick];
        shown.erase(shown.begin() + static_cast<long>(pick));
        const std::string idWritten =
            id.is_string() ? writeCompact(id).value_or("\"\"")
                           : idText(false, static_cast<int>(id.get<double>()), fdp.ConsumeIntegral<uint8_t>());
        const std::string number = std::to_string(n);
        const size_t start = editor.written.size();
        switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
          case 0:
            editor.add(R"({"jsonrpc":"2.0","id":)" + idWritten + R"(,"result":{"q":)" + number +
                       R"(,"outcome":{"outcome":"selected","optionId":"y)" + number + "\"}}}\n");
            break;
          case 1:
            editor.add(R"({"jsonrpc":"2.0","id":)" + idWritten + R"(,"result":{"q":)" + number +
                       R"(,"outcome":{"outcome":"cancelled"}}})" "\n");
            break;
          default:
            editor.add(R"({"jsonrpc":"2.0","id":)" + idWritten + R"(,"error":{"code":-32800,"message":"cancelled","q":)" +
                       number + "}}\n");
        }
        editor.answers.emplace_back(start, editor.written.size());
        break;
      }
      case 4:
        if (editor.midLine()) editor.add("\"}}\n");
        editor.add(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})" "\n");
        break;
      case 5:  // the editor begins or goes on with a long line
        longLine(editor, "x/notice");
        break;
      case 6:
        junkLine(editor);
        break;
      case 7: {  // the app answers one of its questions
        const size_t pick = fdp.ConsumeIntegral<uint8_t>();
        const int kind = fdp.ConsumeIntegralInRange<int>(0, 3);
        app.answer(pick, kind == 0 ? std::optional<std::string>("allow")
                         : kind == 1 ? std::optional<std::string>("deny")
                         : kind == 2 ? std::optional<std::string>("ask")
                                     : std::nullopt);
        break;
      }
      default:
        break;
    }
    // The relay takes a turn or more now, or the sides write on first.
    if (fdp.ConsumeBool()) settle();
  }
  // Every line ends; the editor's input ends and the agent has read all of
  // it; then the agent ends.
  if (editor.midLine()) editor.add("\"}}\n");
  if (agent.midLine()) agent.add("\"}}\n");
  settle();
  const size_t editorSent = editor.written.size();
  editorIn.closeWrite();
  settle();
  agentOut.closeWrite();
  gStatus = 0;
  (void)!::write(exited.write, "x", 1);
  // A relay holding the agent's output back (a request waiting for an id,
  // megabytes the editor has not taken) reads its end only once the agent
  // has been gone a moment: it ends within that moment.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (relay.step(10) && std::chrono::steady_clock::now() < until) {
    drainInto(editorOut.read, toEditor);
    drainInto(agentIn.read, toAgent);
  }
  FUZZ_CHECK(!relay.step(0));  // it ended
  drainInto(editorOut.read, toEditor);
  drainInto(agentIn.read, toAgent);
  look();

  if (std::getenv("FUZZ_RELAY_SHOW")) {
    dprintf(gRealStderr, "sizes: agent wrote %zu, editor got %zu, editor wrote %zu (sent %zu), agent got %zu\n",
            agent.written.size(), toEditor.size(), editor.written.size(), editorSent, toAgent.size());
    dprintf(gRealStderr, "agent wrote:\n%s\neditor got:\n%s\neditor wrote:\n%s\nagent got:\n%s\n",
                 agent.written.substr(0, 2000).c_str(), toEditor.substr(0, 2000).c_str(),
                 editor.written.substr(0, 2000).c_str(), toAgent.substr(0, 2000).c_str());
  }
  // What the agent got into its output before it ended: a relay that holds
  // its output back (a request waiting for an id the editor never frees)
  // takes no more than it holds.
  checkStream(toEditor, std::string_view(agent.written).substr(0, agent.sent), {}, ownToEditor);
  checkStream(toAgent, std::string_view(editor.written).substr(0, editorSent), editor.answers, ownToAgent);
  return 0;
}
