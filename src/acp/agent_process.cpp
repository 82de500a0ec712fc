#include "acp/agent_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "acp/pipes.h"
#include "link/platform.h"
#include "link/relay_above.h"

namespace brisel::acp {

namespace {

/// The signals brisel-acp passes on to its agent.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

volatile sig_atomic_t gAgent = -1;  ///< The agent's process id while it is not reaped.
int gExited = -1;                   ///< The write end of the SIGCHLD pipe.
int gStatus = -1;                   ///< The agent's status, once reaped.

void passOn(int signal) {
  if (gAgent > 0) ::kill(static_cast<pid_t>(gAgent), signal);
}

void childEnded(int) {
  const int saved = errno;
  const char byte = 0;
  (void)!::write(gExited, &byte, 1);
  errno = saved;
}

int shellStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

/// The signals passed on, and SIGCHLD.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kPassedOn) sigaddset(&set, signal);
  sigaddset(&set, SIGCHLD);
  return set;
}

/// Reaps the agent if it has ended (waiting for that when `wait`), with the
/// passed-on signals held meanwhile, so that none goes to its process id
/// once that may name another process.
void reap(const AgentProcess& agent, bool wait) {
  const sigset_t handled = handledSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  while (gStatus < 0) {
    int status = 0;
    const pid_t got = ::waitpid(agent.pid, &status, WNOHANG);
    if (got == agent.pid) {
      gAgent = -1;
      gStatus = shellStatus(status);
    } else if (got < 0 && errno != EINTR) {
      gAgent = -1;
      gStatus = 1;
    } else if (!wait) {
      break;
    } else {
      ::sigsuspend(&before);  // a signal to pass on, or SIGCHLD
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

/// In the child: its signals as a new program's (none ignored, none
/// blocked), its pipes in place, the agent's program run as execvp runs it
/// (a script without "#!" by /bin/sh). On failure, errno to `report`.
[[noreturn]] void runAgent(char* const* argv, int in, int out, int report) {
  endWithParent();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(in, STDIN_FILENO) >= 0 && ::dup2(out, STDOUT_FILENO) >= 0) ::execvp(argv[0], argv);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

AgentProcess startAgent(const std::vector<std::string>& command, StartFailure& failure) {
  AgentProcess agent;
  int in[2], out[2], exited[2], report[2];
  if (command.empty() || !makePipe(in) || !makePipe(out) || !makePipe(exited) || !makePipe(report)) {
    failure = {126, command.empty() ? "no command" : std::string("cannot make a pipe: ") + std::strerror(errno)};
    return agent;
  }
  gExited = exited[1];
  setNonBlocking(exited[0]);
  setNonBlocking(exited[1]);
  struct sigaction chld {};
  chld.sa_handler = childEnded;
  chld.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  ::sigaction(SIGCHLD, &chld, nullptr);
  // The agent's process tree learns that it runs under this relay.
  ::setenv(kRelayVariable, std::to_string(::getpid()).c_str(), 1);

  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // No thread runs yet: the child may do more than async-signal-safe work
  // would allow in a threaded process, though it does only that.
  const sigset_t handled = handledSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  const pid_t pid = ::fork();
  if (pid == 0) runAgent(argv.data(), in[0], out[1], report[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(report[1]);
  int error = pid < 0 ? errno : 0;
  if (pid > 0) {
    // The report pipe closes on exec: nothing read means it started.
    while (::read(report[0], &error, sizeof error) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  if (error != 0) {
    if (pid > 0) {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(in[1]);
    ::close(out[0]);
    failure = error == ENOENT ? StartFailure{127, command[0] + ": command not found"}
                              : StartFailure{126, command[0] + ": cannot run it: " + std::strerror(error)};
    return agent;
  }
  agent = {pid, in[1], out[0], exited[0]};
  gAgent = pid;
  struct sigaction pass {};
  pass.sa_handler = passOn;
  pass.sa_flags = SA_RESTART;
  for (const int signal : kPassedOn) ::sigaction(signal, &pass, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return agent;
}

int reapAgent(const AgentProcess& agent) {
  reap(agent, false);
  return gStatus;
}

int waitAgent(const AgentProcess& agent) {
  reap(agent, true);
  return gStatus;
}

}  // namespace brisel::acp
