#include "process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brisel::testing {

const char* bridgePath() { return BRISEL_BRIDGE_PATH; }
const char* setupPath() { return BRISEL_SETUP_PATH; }

namespace {

/// Starts `program` with `stdIn`, `stdOut` and `stdErr` as its standard
/// streams; -1 when it cannot be started. posix_spawn does not copy the test
/// process's memory maps, as fork does: a sanitized test process has large
/// ones, and copying them cost a minute of the system's time over a
/// thousand runs. fork only where the child must set a limit first.
pid_t startChild(const std::string& program, char** argv, char** envp, const ProcessOptions& options,
                 int stdIn, int stdOut, int stdErr) {
  if (options.maxFiles == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, stdIn, 0);
    ::posix_spawn_file_actions_adddup2(&actions, stdOut, 1);
    ::posix_spawn_file_actions_adddup2(&actions, stdErr, 2);
    if (options.stdinClosed) ::posix_spawn_file_actions_addclose(&actions, 0);
    if (!options.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return pid;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(stdIn, 0);
    ::dup2(stdOut, 1);
    ::dup2(stdErr, 2);
    if (options.stdinClosed) ::close(0);
    const rlimit limit{static_cast<rlim_t>(options.maxFiles), static_cast<rlim_t>(options.maxFiles)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::signal(SIGPIPE, SIG_DFL);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  return pid;
}

}  // namespace

ProcessResult runProgram(const std::string& program, const ProcessOptions& options) {
  // A program that exits before reading all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : options.env) {
    if (value) env[name] = *value;
    else env.erase(name);
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // Tests run programs from several threads at once: each pipe must reach
  // only its own child, so pipes are made close-on-exec, and no other fork
  // may come between making them and marking them.
  static std::mutex forking;
  std::unique_lock lock(forking);
  for (int* ends : {in, out, err}) {
    if (::pipe(ends)) return {};
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = startChild(program, argv.data(), envp.data(), options, in[0], out[1], err[1]);
  lock.unlock();
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (options.closeStdoutEarly) {
    ::close(out[0]);
    out[0] = -1;
  }
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);

  ProcessResult result;
  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  char buf[64 * 1024];
  while (inFd >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && fds[0].revents) {
      const ssize_t n = ::write(inFd, options.input.data() + written,
                                options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) written = options.input.size();
      if (written == options.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    for (int i = 1; i < 3; ++i) {
      int& fd = i == 1 ? out[0] : err[0];
      if (fd < 0 || !fds[i].revents) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        (i == 1 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else {
        ::close(fd);
        fd = -1;
      }
    }
  }
  int status = 127 << 8;  // as a shell reports a program it cannot start
  rusage usage{};
  if (pid > 0) ::wait4(pid, &status, 0, &usage);
  result.peakKilobytes = usage.ru_maxrss;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

TempHome::TempHome(size_t length) {
  // Under /tmp rather than $TMPDIR: on macOS that is long enough to push the
  // socket path past its limit.
  std::string pattern = "/tmp/brisel-XXXXXX";
  root_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  path_ = root_;
  if (length > path_.size() + 1) {
    const size_t pad = length - path_.size() - 1;
    path_.append(1, '/').append(pad, 'h');
    std::filesystem::create_directories(path_);
  }
}

TempHome::~TempHome() {
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

int listenAsNobody(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
  if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
  return fd;
}

}  // namespace brisel::testing
