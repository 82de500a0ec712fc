#include "acp/agent_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acp/pipes.h"

extern char** environ;

namespace brisel::acp {

namespace {

volatile sig_atomic_t gAgent = -1;  ///< The agent's process id, for the handlers.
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

}  // namespace

AgentProcess startAgent(const std::vector<std::string>& command, StartFailure& failure) {
  AgentProcess agent;
  int in[2], out[2], exited[2];
  if (command.empty() || !makePipe(in) || !makePipe(out) || !makePipe(exited)) {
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Its signals as a new program's: none ignored (brisel-acp ignores
  // SIGPIPE), none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  if (error != 0) {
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
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &pass, nullptr);
  return agent;
}

int reapAgent(const AgentProcess& agent) {
  if (gStatus >= 0) return gStatus;
  int status = 0;
  if (::waitpid(agent.pid, &status, WNOHANG) == agent.pid) gStatus = shellStatus(status);
  return gStatus;
}

int waitAgent(const AgentProcess& agent) {
  int status = 0;
  while (gStatus < 0) {
    const pid_t got = ::waitpid(agent.pid, &status, 0);
    if (got == agent.pid) {
      gStatus = shellStatus(status);
    } else if (got < 0 && errno != EINTR) {
      return 1;
    }
  }
  return gStatus;
}

}  // namespace brisel::acp
