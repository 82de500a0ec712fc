#include "acp/app_asks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "acp/pipes.h"
#include "json/json.h"
#include "link/endpoint.h"
#include "link/exchange.h"

namespace brisel::acp {

/// The connection of one exchange: set by its thread once connected, shut
/// down by the relay to withdraw it. The thread closes it only after it has
/// taken it back under the lock, so the relay never touches a reused number.
struct AppAsks::Slot {
  std::mutex lock;
  int fd = -1;
  bool withdrawn = false;
};

namespace {

/// One outcome on the pipe: the question's serial and what the reply
/// decided, 'a' allow, 'd' deny, 'x' another string, 'n' nothing.
struct Record {
  uint64_t serial;
  char decision;
};

/// One exchange, on its own thread; `live` counts it until it ends.
void exchange(std::shared_ptr<AppAsks::Slot> slot, uint64_t serial, std::string line, bool wait, int results,
              std::shared_ptr<std::atomic<size_t>> live) {
  Record record{serial, 'n'};
  const Connection link = connectApp();
  if (link.status == Connection::Status::Connected) {
    bool go = false;
    {
      const std::lock_guard<std::mutex> held(slot->lock);
      go = !slot->withdrawn;
      if (go) slot->fd = link.fd;
    }
    if (go) {
      sendLine(link.fd, line);
      if (wait) {
        const std::optional<Json> reply = replyObject(receiveReply(link.fd, kDecisionWaitSeconds));
        if (const std::string* decision = reply ? stringMember(*reply, "decision") : nullptr) {
          record.decision = *decision == "allow" ? 'a' : *decision == "deny" ? 'd' : 'x';
        }
      }
      const std::lock_guard<std::mutex> held(slot->lock);
      slot->fd = -1;
    }
    ::close(link.fd);
  }
  // A record is far below PIPE_BUF: written whole, never interleaved.
  if (wait) (void)!::write(results, &record, sizeof record);
  --*live;
}

}  // namespace

AppAsks::AppAsks() {
  if (!makePipe(results_)) results_[0] = results_[1] = -1;
  if (results_[0] >= 0) setNonBlocking(results_[0]);
}

bool AppAsks::canAsk() const { return *live_ < kMostExchanges; }

void AppAsks::ask(uint64_t serial, std::string line) {
  auto slot = std::make_shared<Slot>();
  asking_[serial] = slot;
  ++*live_;
  try {
    std::thread(exchange, slot, serial, std::move(line), true, results_[1], live_).detach();
  } catch (...) {  // no thread to be had: no decision from the app
    --*live_;
    const Record record{serial, 'n'};
    (void)!::write(results_[1], &record, sizeof record);
  }
}

void AppAsks::tell(std::string line) {
  if (!canAsk()) return;
  ++*live_;
  try {
    std::thread(exchange, std::make_shared<Slot>(), 0, std::move(line), false, results_[1], live_).detach();
  } catch (...) {
    --*live_;
  }
}

void AppAsks::withdraw(uint64_t serial) {
  const auto it = asking_.find(serial);
  if (it == asking_.end()) return;
  {
    const std::lock_guard<std::mutex> held(it->second->lock);
    it->second->withdrawn = true;
    if (it->second->fd >= 0) ::shutdown(it->second->fd, SHUT_RDWR);
  }
  asking_.erase(it);
}

std::vector<AppOutcome> AppAsks::take() {
  std::vector<AppOutcome> outcomes;
  Record record{};
  while (::read(results_[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
    if (asking_.erase(record.serial) == 0) continue;  // withdrawn meanwhile
    AppOutcome outcome{record.serial, std::nullopt};
    if (record.decision == 'a') outcome.decision = "allow";
    if (record.decision == 'd') outcome.decision = "deny";
    if (record.decision == 'x') outcome.decision = "";
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace brisel::acp
