#include "acp/relay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "acp/app_asks.h"
#include "acp/lines.h"
#include "acp/message.h"
#include "acp/pipes.h"
#include "acp/question.h"
#include "json/json.h"
#include "link/exchange.h"

namespace brisel::acp {

namespace {

/// Past this many bytes waiting for one side, the other side is not read
/// until it takes some: memory stays bounded when a side stops reading.
constexpr size_t kHoldBytes = size_t{4} << 20;

/// How long the agent's output may stay open once the agent has exited (a
/// descendant of its may hold it).
constexpr auto kOrphanWait = std::chrono::seconds(1);

/// The methods of the editor's that the relay reads.
bool editorMethod(std::string_view method) {
  return method == "initialize" || method == "session/new" || method == "session/load" ||
         method == "session/resume" || method == "session/fork" || method == "session/prompt" ||
         method == "session/cancel";
}

/// The method of the agent's that the relay reads.
bool agentMethod(std::string_view method) { return method == "session/request_permission"; }

/// The string member `key` of `object`, if any.
std::optional<std::string> stringAt(const Json* object, std::string_view key) {
  const std::string* value = object ? stringMember(*object, key) : nullptr;
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

/// An editor's request whose answer the relay reads.
struct EditorRequest {
  std::string method;
  std::optional<std::string> sessionId;  ///< Its params' sessionId.
  std::optional<std::string> cwd;        ///< Its params' cwd.
};

/// A question put to the app and the editor at once.
struct Pending {
  Question question;
  uint64_t serial = 0;
  bool decided = false;  ///< The app answered: the editor's answer is dropped.
};

/// The relay's reading of one side's lines.
class Side : public LineJudge {
 public:
  Side(Relay& relay, LineFate (Relay::*judge)(std::string_view), MethodFilter wanted)
      : relay_(relay), judge_(judge), wanted_(wanted) {}
  LineFate judge(std::string_view line) override { return (relay_.*judge_)(line); }
  bool passesWhole(std::string_view begun) override {
    // Its method is known, and of no interest: nothing in the line matters.
    const MessageHead head = scanHead(begun, wanted_);
    return head.object && head.method && !wanted_(*head.method);
  }

 private:
  Relay& relay_;
  LineFate (Relay::*judge_)(std::string_view);
  MethodFilter wanted_;
};

/// The relay's state and its loop: the lines both ways, the questions put
/// to the app and the editor at once, the agent's end.
class Relay {
 public:
  Relay(const RelayEnds& ends, const RelayOptions& options)
      : ends_(ends),
        agent_(ends_.agent),
        options_(options),
        apps_(*ends.app),
        fromEditor_(ends.editorIn),
        fromAgent_(agent_.output),
        toAgent_(agent_.input),
        toEditor_(ends.editorOut) {
    editorInFlags_ = setNonBlocking(ends_.editorIn);
    editorOutFlags_ = setNonBlocking(ends_.editorOut);
    setNonBlocking(agent_.input);
    setNonBlocking(agent_.output);
  }
  ~Relay() {
    restoreFlags(ends_.editorIn, editorInFlags_);
    restoreFlags(ends_.editorOut, editorOutFlags_);
  }

  /// It ends once the agent has exited, its output has ended and the
  /// editor has taken all of it (or stopped reading): an agent that closes
  /// its output and runs on is still waited for, its input closed and the
  /// editor still read, so that neither side is left blocked on the other.
  bool ended() const { return agentEnded_ && status_ >= 0 && toEditor_.empty(); }

  /// One turn of the loop; see RelayLoop::step.
  bool step(int timeoutMs) {
    if (ended()) return false;
    std::vector<pollfd> fds;
    const auto watch = [&fds](int fd, short events) {
      fds.push_back({fd, events, 0});
      return fds.size() - 1;
    };
    const size_t none = SIZE_MAX;
    const bool readAgent = !agentEnded_ && toEditor_.bytes() < kHoldBytes && fromAgent_.bytes() < kHoldBytes;
    const size_t editorIn = !editorEnded_ && toAgent_.bytes() < kHoldBytes ? watch(ends_.editorIn, POLLIN) : none;
    const size_t agentOut = readAgent ? watch(agent_.output, POLLIN) : none;
    const size_t agentIn = !toAgent_.empty() && !agentInputClosed_ ? watch(agent_.input, POLLOUT) : none;
    const size_t editorOut = !toEditor_.empty() ? watch(ends_.editorOut, POLLOUT) : none;
    const size_t outcomes = watch(apps_.fd(), POLLIN);
    const size_t exited = status_ < 0 ? watch(agent_.exited, POLLIN) : none;
    int timeout = timeoutMs;
    if (orphanDeadline_ && !agentEnded_ && readAgent) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*orphanDeadline_ - Clock::now());
      const int wait = static_cast<int>(std::max<int64_t>(0, left.count()));
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      agentEnded_ = true;  // nothing more can be relayed
      status_ = std::max(status_, 1);
      return false;
    }
    const auto ready = [&fds](size_t at) { return at != SIZE_MAX && fds[at].revents != 0; };

    if (ready(exited)) {
      char bytes[64];
      while (::read(agent_.exited, bytes, sizeof bytes) > 0) {
      }
      status_ = ends_.reap(agent_);
      if (status_ >= 0) {
        orphanDeadline_ = Clock::now() + kOrphanWait;
        released_ = true;  // a request held for an id: no answer can matter now
      }
    }
    if (ready(outcomes)) {
      for (const AppOutcome& outcome : apps_.take()) answered(outcome);
    }
    if (ready(editorIn)) {
      editorEnded_ = !fromEditor_.fill();
      fromEditor_.cut(toAgent_, editorSide_, editorEnded_);
    }
    if (ready(agentOut)) {
      agentEnded_ = !fromAgent_.fill();
      fromAgent_.cut(toEditor_, agentSide_, agentEnded_);
    } else if (fromAgent_.held() && released_) {
      fromAgent_.cut(toEditor_, agentSide_, agentEnded_);
    }
    released_ = false;
    // Only while its output is being read: held back, it has not ended.
    if (orphanDeadline_ && !agentEnded_ && readAgent && Clock::now() >= *orphanDeadline_) {
      agentEnded_ = true;
      fromAgent_.cut(toEditor_, agentSide_, true);
    }
    if (ready(agentIn) || !toAgent_.empty()) toAgent_.flush();
    if (ready(editorOut) || !toEditor_.empty()) toEditor_.flush();
    // The editor's end of input, once all it sent is with the agent, is
    // the agent's; so is the agent no longer reading, or no longer
    // writing (what the editor still sends is read and dropped).
    if (!agentInputClosed_ && ((editorEnded_ && toAgent_.empty()) || toAgent_.broken() || agentEnded_)) {
      ::close(agent_.input);
      toAgent_.shut();
      agentInputClosed_ = true;
    }
    return !ended();
  }

 private:
  friend class Side;

  /// The name the app is sent.
  std::string source() const { return sourceName(options_.source, agentName_); }

  /// A line from the editor.
  LineFate fromEditor(std::string_view line) {
    const MessageHead head = scanHead(line, editorMethod);
    if (!head.object) return LineFate::Pass;
    if (isAnswer(head)) {
      const auto it = pending_.find(head.id->key);
      if (it == pending_.end()) return LineFate::Pass;
      // The app answered first: the editor's late answer never reaches the
      // agent. Else the editor's answer goes on, and the app's question is
      // withdrawn. Either way the id is free again for the agent's next
      // request, which may have waited for it.
      const bool decided = it->second.decided;
      if (!decided) apps_.withdraw(it->second.serial);
      serials_.erase(it->second.serial);
      pending_.erase(it);
      released_ = true;
      return decided ? LineFate::Drop : LineFate::Pass;
    }
    // scanHead stopped at a method the relay does not read.
    if (!head.method || !editorMethod(*head.method)) return LineFate::Pass;
    const std::string& method = *head.method;
    // Read as shallowly as can be: a prompt may carry whole files.
    const std::optional<std::string_view> params = memberToken(line, "params");
    const auto paramsString = [&params](std::string_view name) {
      return params ? stringToken(memberToken(*params, name)) : std::nullopt;
    };
    if (isRequest(head) && method != "session/cancel") {
      editorRequests_[head.id->key] = {method, paramsString("sessionId"), paramsString("cwd")};
    } else if (method == "session/cancel") {
      const std::optional<std::string> session = paramsString("sessionId");
      // The editor answers each of that session's questions "cancelled";
      // the app's are withdrawn now.
      for (auto& [key, pending] : pending_) {
        if (session && pending.question.sessionId == *session && !pending.decided) {
          apps_.withdraw(pending.serial);
        }
      }
    }
    return LineFate::Pass;
  }

  /// A line from the agent: passed on, or held while the editor still owes
  /// an answer to an earlier question with the same id, so that answer can
  /// never be taken for this request's.
  LineFate fromAgent(std::string_view line) {
    const MessageHead head = scanHead(line, agentMethod);
    if (!head.object) return LineFate::Pass;
    if (isRequest(head) && !agentEnded_ && status_ < 0 && pending_.count(head.id->key)) return LineFate::Hold;
    if (isAnswer(head)) {
      const auto it = editorRequests_.find(head.id->key);
      if (it != editorRequests_.end()) {
        answeredEditor(it->second, line);
        editorRequests_.erase(it);
      }
    } else if (isRequest(head) && *head.method == "session/request_permission") {
      ask(*head.id, line);
    }
    return LineFate::Pass;
  }

  /// The agent answered one of the editor's requests that the relay reads.
  void answeredEditor(const EditorRequest& request, std::string_view line) {
    const std::optional<Json> answer = readObject(line);
    const Json* result = answer ? objectMember(*answer, "result") : nullptr;
    if (!result) return;
    if (request.method == "initialize") {
      if (const std::optional<std::string> name = stringAt(objectMember(*result, "agentInfo"), "name")) {
        agentName_ = *name;
      }
    } else if (request.method == "session/prompt") {
      const auto reason = result->find("stopReason");
      if (reason == result->end()) return;
      const std::optional<std::string> payload =
          stopPayload(request.sessionId.value_or(""), *reason, options_.bundleId);
      const std::optional<std::string> envelope = payload ? envelopeLine(source(), false, *payload) : std::nullopt;
      if (envelope && options_.asks) apps_.tell(*envelope);
    } else {
      const std::optional<std::string> session = stringAt(result, "sessionId");
      const std::optional<std::string>& id = session ? session : request.sessionId;
      if (id && request.cwd) cwds_[*id] = *request.cwd;
    }
  }

  /// The agent asks for permission: the editor has the line; the app is
  /// asked too when the notch can answer it.
  void ask(const MessageId& id, std::string_view line) {
    const std::optional<Json> request = readObject(line);
    std::optional<Question> question = request ? notchQuestion(*request, id) : std::nullopt;
    if (!question || !options_.asks || !apps_.canAsk()) return;
    const auto cwd = cwds_.find(question->sessionId);
    const std::optional<std::string> payload =
        questionPayload(*request, cwd == cwds_.end() ? std::nullopt : std::optional<std::string>(cwd->second),
                        options_.bundleId);
    const std::optional<std::string> envelope = payload ? envelopeLine(source(), true, *payload) : std::nullopt;
    if (!envelope) return;
    if (const auto earlier = pending_.find(id.key); earlier != pending_.end()) {  // only once the agent has ended
      apps_.withdraw(earlier->second.serial);
      serials_.erase(earlier->second.serial);
    }
    const uint64_t serial = ++lastSerial_;
    serials_[serial] = id.key;
    pending_[id.key] = Pending{std::move(*question), serial, false};
    apps_.ask(serial, *envelope);
  }

  /// The app answered a question: with a usable decision, the agent gets
  /// its option and the editor's copy is withdrawn.
  void answered(const AppOutcome& outcome) {
    const auto serial = serials_.find(outcome.serial);
    if (serial == serials_.end()) return;
    const auto it = pending_.find(serial->second);
    if (it == pending_.end() || !outcome.decision) return;
    const std::optional<std::string> option = chosenOption(it->second.question, *outcome.decision);
    if (!option) return;
    it->second.decided = true;
    toAgent_.pushOwn(selectedLine(it->second.question.id, *option));
    toEditor_.pushOwn(cancelRequestLine(it->second.question.id));
  }

  using Clock = std::chrono::steady_clock;
  RelayEnds ends_;
  const AgentProcess& agent_;
  RelayOptions options_;
  AppPort& apps_;
  int editorInFlags_ = 0, editorOutFlags_ = 0;
  int status_ = -1;
  std::optional<Clock::time_point> orphanDeadline_;
  Inbox fromEditor_, fromAgent_;
  Side editorSide_{*this, &Relay::fromEditor, editorMethod};
  Side agentSide_{*this, &Relay::fromAgent, agentMethod};
  Outbox toAgent_, toEditor_;
  bool editorEnded_ = false, agentEnded_ = false, agentInputClosed_ = false;
  bool released_ = false;  ///< An id the agent's held line may need came free.
  std::optional<std::string> agentName_;
  std::map<std::string, EditorRequest> editorRequests_;  ///< By id key.
  std::map<std::string, std::string> cwds_;              ///< By session.
  std::map<std::string, Pending> pending_;               ///< By the agent's request id key.
  std::map<uint64_t, std::string> serials_;              ///< Pending questions by serial.
  uint64_t lastSerial_ = 0;
};

RelayLoop::RelayLoop(const RelayEnds& ends, const RelayOptions& options)
    : relay_(std::make_unique<Relay>(ends, options)) {}

RelayLoop::~RelayLoop() = default;

bool RelayLoop::step(int timeoutMs) { return relay_->step(timeoutMs); }

int relay(const AgentProcess& agent, const RelayOptions& options) {
  AppAsks app;
  RelayEnds ends;
  ends.editorIn = STDIN_FILENO;
  ends.editorOut = STDOUT_FILENO;
  ends.agent = agent;
  ends.app = &app;
  {
    Relay loop(ends, options);
    while (loop.step(-1)) {
    }
  }
  return waitAgent(agent);
}

}  // namespace brisel::acp
