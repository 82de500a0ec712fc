// brisel-fake-app: the stand-in notch app for demos and manual tests.
//
//   brisel-fake-app [--home DIR] [--allow | --deny | --decision TEXT]
//                   [--reason TEXT] [--updated-input JSON] [--raw BYTES]
//                   [--silent | --close] [--count N] [--ready FILE]
//                   [--think SECONDS] [--withdrawn FILE]
//
// Listens on the app's socket under DIR (default $HOME), prints every
// envelope it receives as one line on standard output and answers envelopes
// that wait as told. --raw sends BYTES exactly as given. --ready creates
// FILE once the socket accepts connections. --withdrawn appends a line
// "withdrawn" to FILE each time the asker closes a question that --silent
// left open. It serves until it is stopped
// (SIGTERM or SIGINT), or until N envelopes have arrived, and then removes
// its socket.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "fake_app.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

const char* withdrawnFile = nullptr;

void noteWithdrawn() {
  const int fd = ::open(withdrawnFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, "withdrawn\n", 10);
  ::close(fd);
}

void printEnvelope(const std::string& line) {
  std::string out = line + "\n";
  (void)::write(STDOUT_FILENO, out.data(), out.size());
}

int usage() {
  std::fputs(
      "usage: brisel-fake-app [--home DIR] [--allow | --deny | --decision TEXT]\n"
      "                       [--reason TEXT] [--updated-input JSON] [--raw BYTES]\n"
      "                       [--silent | --close] [--count N] [--ready FILE]\n"
      "                       [--think SECONDS] [--withdrawn FILE]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv ? homeEnv : "";
  std::string decision = "allow";
  std::optional<std::string> reason, updatedInput, raw;
  brisel::AppScript script;
  long count = -1;
  std::optional<std::string> ready;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--home" && hasValue) home = argv[++i];
    else if (arg == "--allow") decision = "allow";
    else if (arg == "--deny") decision = "deny";
    else if (arg == "--decision" && hasValue) decision = argv[++i];
    else if (arg == "--reason" && hasValue) reason = argv[++i];
    else if (arg == "--updated-input" && hasValue) updatedInput = argv[++i];
    else if (arg == "--raw" && hasValue) raw = argv[++i];
    else if (arg == "--silent") script.answer = brisel::AppScript::Answer::Silent;
    else if (arg == "--close") script.answer = brisel::AppScript::Answer::Close;
    else if (arg == "--count" && hasValue) count = std::atol(argv[++i]);
    else if (arg == "--ready" && hasValue) ready = argv[++i];
    else if (arg == "--think" && hasValue) script.thinkMs = std::atoi(argv[++i]) * 1000;
    else if (arg == "--withdrawn" && hasValue) withdrawnFile = argv[++i];
    else return usage();
  }
  try {
    script.reply = raw ? *raw
                       : brisel::AppScript::replyLine(
                             decision, reason ? &*reason : nullptr,
                             updatedInput ? &*updatedInput : nullptr);
  } catch (...) {
    std::fputs("brisel-fake-app: --updated-input is not JSON\n", stderr);
    return 2;
  }

  brisel::FakeApp app(home, script);
  if (!app.listening()) {
    std::fprintf(stderr, "brisel-fake-app: cannot listen on %s\n",
                 app.socketPath().c_str());
    return 1;
  }
  app.onEnvelope(printEnvelope);
  if (withdrawnFile) app.onWithdrawn(noteWithdrawn);
  std::signal(SIGTERM, requestStop);
  std::signal(SIGINT, requestStop);
  if (ready) {
    const int fd = ::open(ready->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "brisel-fake-app: cannot create %s\n", ready->c_str());
      return 1;
    }
    ::close(fd);
  }
  while (!stopRequested &&
         (count < 0 || app.received().size() < static_cast<size_t>(count))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let the last answer go out before the app goes away; the app's
  // destructor then removes the socket.
  if (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
