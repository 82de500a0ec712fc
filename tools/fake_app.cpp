#include "fake_app.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "json/json.h"
#include "io/stdio.h"
#include "link/endpoint.h"

namespace brisel {

std::string AppScript::replyLine(const std::string& decision,
                                 const std::string* reason,
                                 const std::string* updatedInputJson) {
  Json reply{{"decision", decision}};
  if (reason) reply["reason"] = *reason;
  if (updatedInputJson) reply["updatedInput"] = Json::parse(*updatedInputJson);
  return reply.dump() + "\n";
}

FakeApp::FakeApp(const std::string& home, AppScript script,
                 const std::string& socketPath)
    : path_(socketPath.empty() ? brisel::socketPath(home) : socketPath),
      script_(std::move(script)) {
  // A bridge that hangs up early must not end the app with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  // Private, as brisel-setup makes it where only a forward can bind.
  if (std::filesystem::create_directories(folder, ignored)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  }
  ::unlink(path_.c_str());
  sockaddr_un addr{};
  if (path_.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 128) != 0) {
    ::close(fd);
    return;
  }
  listenFd_ = fd;
  acceptor_ = std::thread(&FakeApp::acceptLoop, this);
}

FakeApp::~FakeApp() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

std::vector<std::string> FakeApp::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FakeApp::waitFor(size_t count, int ms) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(ms),
                    [&] { return received_.size() >= count; });
  return received_;
}

size_t FakeApp::waitWithdrawn(size_t count, int ms) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return withdrawn_ >= count; });
  return withdrawn_;
}

void FakeApp::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // not for programs the tests start
    workers_.emplace_back(&FakeApp::serve, this, fd);
  }
}

void FakeApp::serve(int fd) {
  if (script_.answer == AppScript::Answer::CloseBeforeRead) {
    ::close(fd);
    return;
  }
  if (script_.answer == AppScript::Answer::Reset) {
    // Take the first bytes, then drop the connection with a reset.
    char first[4096];
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, 5000);
    (void)::read(fd, first, sizeof first);
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      received_.push_back("(reset)");
    }
    arrived_.notify_all();
    return;
  }
  // Read the envelope line: until a line feed, the end of the stream, or stop.
  std::string line;
  char buf[64 * 1024];
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
    if (std::memchr(buf, '\n', static_cast<size_t>(n))) break;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  bool wait = false;
  if (std::optional<Json> envelope = readObject(line)) {
    const auto it = envelope->find("wait");
    wait = it != envelope->end() && it->is_boolean() && it->get<bool>();
  }
  {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
  }
  arrived_.notify_all();
  if (callback_) callback_(line);

  if (wait || script_.answerAll) {
    for (int waited = 0; waited < script_.thinkMs && !stop_; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    switch (script_.answer) {
      case AppScript::Answer::Reply:
        (void)writeAll(fd, script_.reply);
        break;
      case AppScript::Answer::Trickle:
        for (char c : script_.reply) {
          if (!writeAll(fd, std::string_view(&c, 1))) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
      case AppScript::Answer::Silent:
        while (!stop_) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 20) > 0 && ::read(fd, buf, sizeof buf) <= 0) {
            // The asker closed its end: the question is withdrawn.
            {
              std::lock_guard lock(mutex_);
              ++withdrawn_;
            }
            arrived_.notify_all();
            if (withdrawnCallback_) withdrawnCallback_();
            break;
          }
        }
        break;
      case AppScript::Answer::Flood: {
        const std::string block(1 << 20, 'x');
        for (size_t sent = 0; sent < script_.floodBytes; sent += block.size()) {
          const size_t n = std::min(block.size(), script_.floodBytes - sent);
          if (!writeAll(fd, std::string_view(block).substr(0, n))) break;
        }
        break;
      }
      case AppScript::Answer::Close:
      case AppScript::Answer::CloseBeforeRead:
      case AppScript::Answer::Reset:
        break;
    }
  }
  ::close(fd);
}

}  // namespace brisel
