// The agent brisel-acp stands in front of: started with pipes for its
// standard input and output (its standard error is the editor's), told that
// it runs under the relay, sent the signals brisel-acp is sent, ended with
// brisel-acp where the system allows, and its status as a shell gives it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace brisel::acp {

/// A started agent.
struct AgentProcess {
  pid_t pid = -1;
  int input = -1;   ///< The write end of its standard input.
  int output = -1;  ///< The read end of its standard output.
  int exited = -1;  ///< Readable once the agent may have exited (SIGCHLD).
};

/// Why a command could not be started, as a shell says it, with the
/// status a shell gives: 127 not found, 126 found but not runnable.
struct StartFailure {
  int status = 0;
  std::string message;
};

/// Starts `command` as execvp runs it (searched on PATH unless it holds a
/// slash; a script without "#!" run by /bin/sh) with pipes, its signals as
/// a new program's are and $BRISEL_ACP_PID naming this process, and has
/// SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1 and SIGUSR2 passed on to it
/// until it is reaped. Called before any thread starts. On failure
/// `failure` says why.
AgentProcess startAgent(const std::vector<std::string>& command, StartFailure& failure);

/// The agent's exit status once it has ended, without waiting: 128 plus
/// the signal that killed it; -1 while it runs.
int reapAgent(const AgentProcess& agent);

/// Waits for the agent to end; its status as reapAgent gives it.
int waitAgent(const AgentProcess& agent);

}  // namespace brisel::acp
