// The agents of an editor's ACP settings (an "agent_servers" object, as
// Zed's settings.json and JetBrains' acp.json hold it), put through
// brisel-acp and back, editing the text in place: every byte outside the
// members changed stays, comments included. Plain functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisel::setup {

/// An agent that speaks ACP, found on this machine, for an entry of its own.
struct AcpAgent {
  std::string source;                ///< Its name in the bridge's table: claude, codex, gemini...
  std::string title;                 ///< As people know it.
  std::vector<std::string> command;  ///< Its program (an absolute path) and arguments.
};

/// How an editor's file lays out the agents.
struct AcpLayout {
  bool customType = false;  ///< A new entry says "type": "custom" (Zed).
  /// Programs whose entries are known agents: the program's file name, and
  /// the agent's name in the bridge's table.
  std::vector<std::pair<std::string, std::string>> programs;
};

/// One entry that starts its agent through brisel-acp.
struct AcpEntry {
  std::string name;                  ///< The entry's name.
  std::string source;                ///< What --source names.
  std::string acp;                   ///< The brisel-acp it runs.
  std::vector<std::string> command;  ///< The agent's command, after --.
  bool added = false;                ///< An entry install added (not the user's).
};

/// The name of the entry install adds for `agent`.
std::string addedEntryName(const AcpAgent& agent);

/// The file's text with each of the user's agents (an entry that starts a
/// command) wrapped in `acp`, and an entry added for each of `found` that
/// no entry yet starts through brisel-acp; with no `acp`, every wrapping
/// undone and the added entries gone. `text` empty: the file does not
/// exist (and comes back empty when nothing of the user's is left). Nothing
/// when the text is not JSON even with comments and trailing commas, or
/// holds no object at its top.
std::optional<std::string> wireAcpServers(std::string_view text, const std::string* acp,
                                          const std::vector<AcpAgent>& found, const AcpLayout& layout);

/// The entries that start their agent through brisel-acp, as `text` has
/// them; none when it cannot be read.
std::vector<AcpEntry> acpEntries(std::string_view text);

/// The exact entry to paste for `agent` through `acp`, for a file that
/// cannot be edited safely.
std::string entryToPaste(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout);

}  // namespace brisel::setup
