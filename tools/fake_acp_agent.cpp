// brisel-fake-acp-agent: a scripted stand-in for an agent that speaks the
// Agent Client Protocol, for brisel-acp's tests.
//
//   brisel-fake-acp-agent CONTROL LOG
//
// CONTROL is a FIFO the test writes to: every line is written to standard
// output as it stands, except these commands:
//   !exit N     exit with status N
//   !close      close standard output and go on reading standard input
//   !orphan     leave a child that holds standard output for 30 seconds
//               (as the npm launcher of codex-acp does), then exit 0
//   !big N      write one line of N bytes (a JSON notification)
// Every byte read on standard input is appended to LOG; at the end of
// standard input, LOG.end is created. Signals end it as they would a new
// program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

/// Carries out one control line.
void command(const std::string& line) {
  if (line.rfind("!exit ", 0) == 0) std::_Exit(std::atoi(line.c_str() + 6));
  if (line == "!close") {
    ::close(STDOUT_FILENO);
    return;
  }
  if (line == "!orphan") {
    if (::fork() == 0) {
      ::sleep(30);
      std::_Exit(0);
    }
    std::_Exit(0);
  }
  if (line.rfind("!big ", 0) == 0) {
    const size_t size = std::strtoul(line.c_str() + 5, nullptr, 10);
    const std::string head = R"({"jsonrpc":"2.0","method":"session/update","params":{"text":")";
    const std::string tail = "\"}}\n";
    std::string big = head;
    big.append(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x');
    big += tail;
    (void)writeAll(STDOUT_FILENO, big);
    return;
  }
  (void)writeAll(STDOUT_FILENO, line + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: brisel-fake-acp-agent CONTROL LOG\n", stderr);
    return 2;
  }
  // Read and write: the FIFO never reaches its end when a writer closes.
  const int control = ::open(argv[1], O_RDWR | O_CLOEXEC);
  const int log = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (control < 0 || log < 0) {
    std::perror("brisel-fake-acp-agent");
    return 2;
  }
  std::string pending;
  bool inputOpen = true;
  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{control, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        (void)writeAll(log, std::string(buf, static_cast<size_t>(n)));
      } else {
        inputOpen = false;
        ::close(::open((std::string(argv[2]) + ".end").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      }
    }
    if (fds[0].revents) {
      const ssize_t n = ::read(control, buf, sizeof buf);
      if (n <= 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, feed);
        pending.erase(0, feed + 1);
        if (line.rfind('!', 0) == 0) {
          command(line);
        } else {
          (void)writeAll(STDOUT_FILENO, line + "\n");
        }
      }
    }
  }
}
