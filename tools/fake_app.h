// A stand-in for the notch app: listens on the app's socket under a given
// home directory, records every envelope line and answers waiting envelopes
// as its script says. Used by the tests in-process and by brisel-fake-app.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brisel {

/// What the stand-in app does with each connection.
struct AppScript {
  enum class Answer {
    Reply,            ///< Send `reply` as it stands, then close.
    Silent,           ///< Keep the connection open and never answer.
    Close,            ///< Close without answering.
    CloseBeforeRead,  ///< Close as soon as the connection is accepted.
    Trickle,          ///< Send `reply` one byte at a time, then close.
    Reset,            ///< Reset the connection after the first bytes arrive.
    Flood,            ///< Send `floodBytes` bytes without a line feed, close.
  };
  Answer answer = Answer::Reply;
  std::string reply;  ///< Bytes sent to a waiting envelope, line feed included.
  bool answerAll = false;  ///< Answer envelopes that do not wait, too.
  size_t floodBytes = 0;   ///< How much Flood sends.
  int thinkMs = 0;         ///< How long the user takes to click, before a reply.

  /// A reply line {"decision":decision,...} with the optional members.
  static std::string replyLine(const std::string& decision,
                               const std::string* reason = nullptr,
                               const std::string* updatedInputJson = nullptr);
};

/// The stand-in app, listening from construction until destruction.
class FakeApp {
 public:
  /// Listens on the app's socket under `home`, or on `socketPath` when given.
  FakeApp(const std::string& home, AppScript script,
          const std::string& socketPath = "");
  ~FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  /// False when the socket could not be bound.
  bool listening() const { return listenFd_ >= 0; }
  const std::string& socketPath() const { return path_; }

  /// The envelope lines received so far, in order of arrival, without their
  /// line feeds; each holds every byte the bridge sent on one connection.
  std::vector<std::string> received();

  /// Waits up to `ms` milliseconds until `count` envelopes have arrived. The
  /// default is generous: the app reads and parses each envelope on its own
  /// thread, which for megabytes under the sanitizers on a loaded machine
  /// takes seconds; a test that expects nothing reads received() instead.
  std::vector<std::string> waitFor(size_t count, int ms = 30000);

  /// Called with each envelope as it arrives (for the command-line tool).
  void onEnvelope(void (*callback)(const std::string&)) { callback_ = callback; }

  /// Waits up to `ms` milliseconds until `count` questions have been
  /// withdrawn: a silent app's connection closed by the asker. How many were.
  size_t waitWithdrawn(size_t count, int ms = 30000);

  /// Called when a question is withdrawn (for the command-line tool).
  void onWithdrawn(void (*callback)()) { withdrawnCallback_ = callback; }

 private:
  void acceptLoop();
  void serve(int fd);

  std::string path_;
  AppScript script_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> received_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  void (*callback_)(const std::string&) = nullptr;
  void (*withdrawnCallback_)() = nullptr;
  size_t withdrawn_ = 0;
};

}  // namespace brisel
