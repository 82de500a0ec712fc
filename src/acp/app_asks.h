// brisel-acp's exchanges with the app, each on a thread of its own so that
// the relay never waits on the app: connect, send the envelope and, for a
// question, read the reply, with the bridge's own connection, peer check
// and reply reading. Outcomes come back through a pipe the relay polls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisel::acp {

/// What the app answered a question: its "decision" string, or nothing
/// (no app, another user's, refused, closed, an unreadable reply, no reply
/// line within the wait).
struct AppOutcome {
  uint64_t serial = 0;
  std::optional<std::string> decision;
};

/// The relay's way to the app: questions put and withdrawn, turns' ends
/// told, outcomes read when a descriptor says they are there.
class AppPort {
 public:
  virtual ~AppPort() = default;
  /// The descriptor to poll for outcomes.
  virtual int fd() const = 0;
  /// Whether a question may be put now.
  virtual bool canAsk() const = 0;
  /// Puts the question `line` (an envelope); its outcome comes back with `serial`.
  virtual void ask(uint64_t serial, std::string line) = 0;
  /// Tells the app the envelope `line`; nothing comes back.
  virtual void tell(std::string line) = 0;
  /// Withdraws the question `serial`: its outcome never comes back.
  virtual void withdraw(uint64_t serial) = 0;
  /// The outcomes that have arrived.
  virtual std::vector<AppOutcome> take() = 0;
};

/// The exchanges under way: at most kMostExchanges at once, each with its
/// thread and its socket, however many questions the agent asks.
class AppAsks : public AppPort {
 public:
  AppAsks();
  AppAsks(const AppAsks&) = delete;
  AppAsks& operator=(const AppAsks&) = delete;

  /// The descriptor to poll for outcomes.
  int fd() const override { return results_[0]; }

  /// Whether a question may be put now: fewer exchanges than the most are
  /// under way (a withdrawn one counts until its thread has ended).
  bool canAsk() const override;

  /// Sends the envelope `line` and waits for the reply; its outcome comes
  /// back with `serial`.
  void ask(uint64_t serial, std::string line) override;

  /// Sends the envelope `line`, reads nothing, and reports nothing; not at
  /// all while the most exchanges are under way.
  void tell(std::string line) override;

  /// Closes the connection of the question `serial` at once, so that the
  /// app withdraws it; its outcome never comes back.
  void withdraw(uint64_t serial) override;

  /// The outcomes that have arrived (the poll said fd() is readable).
  std::vector<AppOutcome> take() override;

  /// One exchange's connection, shared with its thread.
  struct Slot;

  /// The most exchanges under way at once: far more questions than a
  /// person answers, far fewer threads than a flood would make.
  static constexpr size_t kMostExchanges = 64;

 private:
  std::shared_ptr<std::atomic<size_t>> live_ = std::make_shared<std::atomic<size_t>>(0);
  int results_[2] = {-1, -1};
  std::map<uint64_t, std::shared_ptr<Slot>> asking_;
};

}  // namespace brisel::acp
