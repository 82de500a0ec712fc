// The brisel-bridge entry point: "mcp" serves the Model Context Protocol,
// "--version" and "--help" (or "-h") answer a person at a terminal, and
// anything else is one hook run. Always exits 0 and never writes to stderr.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "hook/run.h"
#include "io/stdio.h"
#include "mcp/loop.h"

namespace {

constexpr char kUsage[] =
    "usage: brisel-bridge [AGENT [EVENT]] < event.json\n"
    "       brisel-bridge mcp AGENT\n"
    "\n"
    "Forwards an AI coding agent's hook event to the Brisel notch app and, for a\n"
    "permission request, prints the verdict for the button the user clicked.\n"
    "AGENT is claude, codex, antigravity, gemini, copilot or qwen. With \"mcp\" it\n"
    "is an MCP server on standard input and output with the tools brisel_notify\n"
    "and brisel_ask.\n"
    "Agents run it; brisel-setup wires it into them. See brisel-bridge(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its end must not end the process with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Agents never pass these; a person who does gets an answer instead of
    // a bridge waiting on the keyboard.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
      (void)brisel::writeAll(STDOUT_FILENO, "brisel-bridge " BRISEL_VERSION "\n");
    } else if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      (void)brisel::writeAll(STDOUT_FILENO, kUsage);
    } else if (argc > 1 && std::strcmp(argv[1], "mcp") == 0) {
      brisel::runMCP(argc > 2 ? argv[2] : "");
    } else {
      brisel::runHook(argc, argv);
    }
  } catch (...) {
    // Every failure ends quietly: the agent follows its own default.
  }
  std::_Exit(0);
}
