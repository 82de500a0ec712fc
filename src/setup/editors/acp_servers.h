// The agents of an editor's ACP settings (an "agent_servers" object, as
// Zed's settings.json and JetBrains' acp.json hold it), put through
// brisel-acp and back, editing the text in place: every byte outside the
// members changed stays, comments included, and uninstall gives back
// exactly what install changed, from the record install kept. Plain
// functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/editors/acp_record.h"

namespace brisel::setup {

/// An agent that speaks ACP, found on this machine, for an entry of its own.
struct AcpAgent {
  std::string source;                ///< Its name in the bridge's table: claude, codex, gemini...
  std::string title;                 ///< The entry's title: "Claude Agent (notch)" is added for it.
  std::vector<std::string> command;  ///< Its program (an absolute path) and arguments.
  std::string registryId = {};       ///< Its id in the ACP registry, where the editor may run its own copy.
};

/// How an editor's file lays out the agents, and what the editor makes of it.
struct AcpLayout {
  bool customType = false;  ///< A new entry says "type": "custom" (Zed).
  /// Programs whose entries are known agents: the program's file name, and
  /// the agent's name in the bridge's table.
  std::vector<std::pair<std::string, std::string>> programs;
  /// The editor's own names of agents that it migrates to registry ids (an
  /// entry under such a name with no "type"): the old name and the id.
  std::vector<std::pair<std::string, std::string>> legacyKeys;
  /// The agents' ids in the ACP registry: the id, and the agent's name.
  std::vector<std::pair<std::string, std::string>> registryIds;
  std::string home;  ///< What a leading "~/" of a command stands for.
};

/// One entry that starts its agent through brisel-acp.
struct AcpEntry {
  std::string name;                  ///< The entry's name.
  std::string source;                ///< What --source names, or the agent's program.
  std::string acp;                   ///< The brisel-acp it runs ("~/" expanded).
  std::vector<std::string> command;  ///< The agent's command, after --.
};

/// An entry of the editor's own copy of an agent (its registry, a bundled
/// one) that does not go through brisel-acp.
struct OwnCopy {
  std::string name;    ///< The entry's name (the registry id).
  std::string source;  ///< The agent's name in the bridge's table, where known.
};

/// What install makes of a file: its new text and the record of each change.
struct AcpInstall {
  std::string text;
  AcpRecord record;
};

/// The file's text (empty and `exists` false: no file) with each of the
/// user's agents (an entry that starts a command not through brisel-acp)
/// wrapped in `acp`, and an entry added for each of `found` that no entry
/// starts through brisel-acp yet, carrying the settings of the editor's own
/// copy of it; `earlier`, the record of an earlier install, is carried on.
/// Nothing when the text is not JSON even with comments and trailing
/// commas, holds no object at its top, or the result would not read so.
std::optional<AcpInstall> installAcpServers(std::string_view text, bool exists, const std::string& acp,
                                            const std::vector<AcpAgent>& found, const AcpLayout& layout,
                                            const AcpRecord* earlier);

/// The file's text with what `record` says install changed given back,
/// where the text still holds what install wrote; every other byte stays.
/// Nothing: the file goes (install created it, and it is as install left
/// it). Unreadable text comes back as it is.
std::optional<std::string> uninstallAcpServers(std::string_view text, const AcpRecord& record);

/// The entries that start their agent through brisel-acp, as `text` has
/// them; none when it cannot be read.
std::vector<AcpEntry> acpEntries(std::string_view text, const AcpLayout& layout);

/// The entries of the editor's own copies of agents that do not go through
/// brisel-acp: of type "registry" or "extension", and those the editor
/// migrates to one.
std::vector<OwnCopy> ownCopies(std::string_view text, const AcpLayout& layout);

/// The exact entry to paste for `agent` through `acp`, for a file that
/// cannot be edited safely.
std::string entryToPaste(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout);

/// The name of the entry install adds for `agent`.
std::string addedEntryName(const AcpAgent& agent);

}  // namespace brisel::setup
