// The brisel-bridge entry point: "mcp" serves the Model Context Protocol,
// "--version" and "--help" (or "-h") answer a person at a terminal, and
// anything else is one hook run. Always exits 0 and never writes to stderr.
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "hook/agent_kinds.h"
#include "hook/run.h"
#include "io/stdio.h"
#include "mcp/loop.h"

namespace {

/// `text` with its spaces turned into line feeds where a line would pass
/// 78 columns.
std::string wrapped(const std::string& text) {
  std::string out;
  size_t line = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t space = std::min(text.find(' ', at), text.size());
    const size_t word = space - at;
    if (line > 0 && line + 1 + word > 78) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out.append(text, at, word);
    line += word;
    at = space + 1;
  }
  return out;
}

/// The answer to --help; the agents from the bridge's table.
std::string usage() {
  return "usage: brisel-bridge [AGENT [EVENT]] < event.json\n"
         "       brisel-bridge mcp AGENT\n"
         "\n"
         "Forwards an AI coding agent's hook event to the Brisel notch app and, for a\n"
         "permission request, prints the verdict for the button the user clicked.\n" +
         wrapped("AGENT is " + brisel::agentNameList() +
                 ". With \"mcp\" it is an MCP server on standard input and output with the tools "
                 "brisel_notify and brisel_ask.") + "\n"
         "Agents run it; brisel-setup wires it into them. See brisel-bridge(1).\n";
}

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
      (void)brisel::writeAll(STDOUT_FILENO, usage());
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
