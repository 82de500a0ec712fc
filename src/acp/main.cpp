// The brisel-acp entry point: `brisel-acp [--source NAME] -- COMMAND
// [ARG...]`, started by an editor where it would start the agent. Starts
// COMMAND and relays the Agent Client Protocol between the editor and it,
// putting each permission question in the notch too; exits with the
// agent's status. "--version" and "--help" answer a person.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "acp/agent_process.h"
#include "acp/relay.h"
#include "link/relay_above.h"

namespace {

const char kUsage[] =
    "usage: brisel-acp [--source NAME] -- COMMAND [ARG...]\n"
    "\n"
    "Starts COMMAND, an agent that speaks the Agent Client Protocol, and relays\n"
    "between it and the editor that started brisel-acp (standard input and\n"
    "output). Each permission question goes to the editor and to the Brisel\n"
    "notch at once, and the first answer wins. NAME is what the notch shows the\n"
    "question as coming from (default: the agent's own name). See brisel-acp(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // An editor that closes its end must not end the relay with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  brisel::acp::RelayOptions options;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--version") {
      std::cout << "brisel-acp " BRISEL_VERSION "\n";
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--source" && i + 1 < argc) {
      options.source = argv[++i];
      continue;
    }
    if (arg.rfind("--source=", 0) == 0) {
      options.source = arg.substr(9);
      continue;
    }
    std::cerr << "brisel-acp: unexpected \"" << arg << "\"\n" << kUsage;
    return 2;
  }
  if (command.empty()) {
    std::cerr << "brisel-acp: no agent command after --\n" << kUsage;
    return 2;
  }
  options.bundleId = std::getenv("__CFBundleIdentifier");
  // Under another brisel-acp (an entry wrapped twice by hand) the outer one
  // asks: this one only relays.
  options.asks = !brisel::underRelay();
  brisel::acp::StartFailure failure;
  const brisel::acp::AgentProcess agent = brisel::acp::startAgent(command, failure);
  if (agent.pid < 0) {
    std::cerr << "brisel-acp: " << failure.message << "\n";
    return failure.status;
  }
  try {
    // The agent's threads of asking may still run: leave without running
    // the destructors of what they use.
    std::cout.flush();
    ::_exit(brisel::acp::relay(agent, options));
  } catch (...) {
    ::_exit(1);
  }
}
