// What brisel-setup knows of each agent: which files it reads, what the
// bridge's entries in them look like, and how to find them again. One file
// per agent holds that knowledge; this header is what they share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hook/wait.h"
#include "link/call.h"
#include "setup/edit/config_file.h"
#include "setup/edit/hook_entries.h"
#include "setup/machine/places.h"

namespace brisel::setup {

/// One file to change, and what it becomes.
struct FileEdit {
  ConfigFile file;
  std::string after;  ///< Empty: the file is removed (nothing in it is left).
  std::string root;  ///< The agent's folder: missing folders are made from here down.
  /// Keep a one-time backup of the file as it was: cleared when it holds
  /// nothing of the user's (brisel-setup created it with our entries alone).
  bool backup = true;
  /// The permission bits of a file created: private, since the agents keep
  /// MCP servers' environments (tokens) beside what install writes.
  mode_t mode = 0600;
  mode_t folderMode = 0755;  ///< Those of a folder created.
  /// What the change means that the user should be told, besides the file.
  std::string note = {};
  /// An empty `after` is an empty file, not none (it was empty before).
  bool keepEmpty = false;
};

/// A bridge hook an agent will run, and where it is configured.
struct WiredHook : FoundHook {
  std::string source;  ///< The file (as ~/...) or plugin that configures it.
  bool user = false;   ///< In the user's own file, where install writes.
};

/// The bridge's MCP server as an agent has it.
struct WiredServer {
  std::string source;
  std::string command;
  std::vector<std::string> args;
  std::optional<int64_t> toolTimeout;  ///< Seconds, where the agent has one.
};

/// What is wired for one agent, as read from its files.
struct AgentState {
  std::vector<WiredHook> hooks;
  std::optional<WiredServer> server;
  std::optional<bool> toolsAllowed;  ///< Whether both tools run without asking.
  std::vector<std::string> toolsToAllow;  ///< The permission names that are missing.
  /// Hooks that need the user's review before the agent runs them, and
  /// whether a review is recorded for each.
  std::vector<std::pair<std::string, bool>> reviews;
  std::vector<std::string> unreadable;  ///< Files that could not be read.
  /// Settings of the agent's own that keep questions from the notch: what
  /// each does, and the fix.
  std::vector<std::pair<std::string, std::string>> warnings;
  /// What doctor reports as failures: what is wrong, and the fix.
  std::vector<std::pair<std::string, std::string>> failures;
  /// Our plugins and extensions the agent has enabled, as messages name
  /// them ("plugin brisel@<marketplace>", "extension brisel"): each wires
  /// its own hooks and MCP server, running brisel-bridge from $PATH.
  std::vector<std::string> plugins;
  /// What status says besides: how a plugin or extension is set.
  std::vector<std::string> notes;
  /// Whether what install wrote has the notch ask (install --ask), for an
  /// agent that takes it.
  std::optional<bool> asks;
  /// The hook files read so far, by device and inode: a file reached by
  /// two routes (the home folder as the project, a link) counts once.
  std::vector<std::pair<uint64_t, uint64_t>> hookFiles;
};

/// What install is asked to wire into an agent, besides the bridge.
struct Wiring {
  std::vector<std::string> forwarded;  ///< The events forwarded besides the ask event.
  /// Ask the notch where the agent itself never asks (install --ask: true)
  /// or not (--tell: false); only for an agent whose facts say it takes
  /// that. Neither keeps what the agent has now, and nothing asks where it
  /// has nothing.
  std::optional<bool> ask = std::nullopt;
};

/// What an agent is, as data; the rest of what brisel-setup knows of it
/// (its files, what install writes there) is in its own file.
struct AgentFacts {
  /// Its name on the command line: the bridge's first argument, and its
  /// row in the bridge's table of agents (hook/agent_kinds.h).
  std::string name;
  std::vector<std::string> events;         ///< Events the bridge may forward.
  std::vector<std::string> defaultEvents;  ///< Those forwarded by default.
  /// The events the plugin or extension this project ships for the agent
  /// wires, if it ships one (packaging/<agent>-*/hooks/hooks.json).
  std::vector<std::string> pluginEvents = {};
  std::string command;  ///< The command that starts it.
  HookLayout hookLayout = {};  ///< How its hook files lay out a hook.
  /// The time-out it gives an MCP tool call when none is set, if it has
  /// one that matters.
  std::optional<int64_t> defaultToolTimeout = {};
  /// It never asks before a tool runs, so install --ask may have the notch
  /// ask (Pi).
  bool takesAsk = false;
  /// The command that runs it as an agent of the Agent Client Protocol,
  /// where one does: the program's name and its arguments.
  std::vector<std::string> acpCommand = {};
  /// Older names of the ACP program, found where the current one is not.
  std::vector<std::string> acpOlderNames = {};
  /// What the entry added for it in an editor is called, before " (notch)",
  /// where that is not its title ("Claude Agent").
  std::string acpTitle = {};
  /// Its id in the ACP registry, from which an editor may run a copy of
  /// its own.
  std::string acpRegistryId = {};
  /// Its title, for what the bridge's table does not list (an editor).
  std::string title = {};
  /// An editor, whose agents install wires through brisel-acp.
  bool editor = false;
};

/// One agent.
class Agent {
 public:
  explicit Agent(AgentFacts facts) : facts_(std::move(facts)) {}
  virtual ~Agent() = default;
  const std::string& name() const { return facts_.name; }
  /// As people know it, from the bridge's table.
  std::string title() const;
  /// The event on which the bridge waits for the user's decision, from the
  /// bridge's table; empty for an agent whose hooks cannot allow a tool.
  std::string askEvent() const;
  const HookLayout& hookLayout() const { return facts_.hookLayout; }
  const std::vector<std::string>& events() const { return facts_.events; }
  const std::vector<std::string>& defaultEvents() const { return facts_.defaultEvents; }
  std::optional<int64_t> defaultToolTimeout() const { return facts_.defaultToolTimeout; }
  const std::vector<std::string>& pluginEvents() const { return facts_.pluginEvents; }
  const std::string& command() const { return facts_.command; }
  bool takesAsk() const { return facts_.takesAsk; }
  const std::vector<std::string>& acpCommand() const { return facts_.acpCommand; }
  const std::vector<std::string>& acpOlderNames() const { return facts_.acpOlderNames; }
  std::string acpTitle() const { return facts_.acpTitle.empty() ? title() : facts_.acpTitle; }
  const std::string& acpRegistryId() const { return facts_.acpRegistryId; }
  bool isEditor() const { return facts_.editor; }

  /// What shows that the agent is on this machine: folders or files of its
  /// own (any one is enough), or its command on $PATH.
  virtual std::vector<std::string> signs(const Places& places) const = 0;

  /// The edits that wire `bridge` with the ask event and `wiring`, or,
  /// with no bridge, that remove everything install adds. Files that would
  /// not change are left out. Throws SetupError for a file it cannot read.
  virtual std::vector<FileEdit> plan(const Places& places, const std::string* bridge,
                                     const Wiring& wiring) const = 0;

  /// What the user still has to do after install changed `edits`.
  virtual std::string nextStep(const std::vector<FileEdit>&) const { return {}; }

  /// Why uninstall leaves a file of the agent's that install wrote, if it
  /// does: one the user has changed since.
  virtual std::string leftAlone(const Places&) const { return {}; }

  /// What is wired now, in the user's files, the project's and plugins.
  virtual AgentState inspect(const Places& places) const = 0;

 private:
  AgentFacts facts_;
};

/// Every agent brisel-setup knows, in the order it wires them.
const std::vector<const Agent*>& allAgents();

/// True when one of `agent`'s signs exists or its command is on PATH.
bool onThisMachine(const Agent& agent, const Places& places);

/// True when `state` holds nothing of ours and nothing that could not be
/// read: the agent is not wired.
bool nothingWired(const AgentState& state);

/// The agent named `name`, or null.
const Agent* findAgent(const std::string& name);

// Shared by the agents.

/// The time-out written on the hook that waits for the user: room for the
/// bridge's 45-second wait for each read of the reply.
inline constexpr int64_t kAskHookTimeout = 60;

/// The bridge's own wait on the ask event, and brisel_ask's.
inline constexpr int64_t kBridgeWait = kHookWaitSeconds;
inline constexpr int64_t kAskToolWait = kCallWaitSeconds;

/// The MCP tool time-out install writes, in seconds: room for brisel_ask's
/// 60-second wait.
inline constexpr int64_t kToolTimeout = 90;

/// The hooks install wants for `agent`.
std::vector<HookSpec> wantedHooks(const Agent& agent, const std::string& bridge,
                                  const std::vector<std::string>& forwarded,
                                  const std::optional<std::string>& askMatcher);

/// Sets `agent`'s bridge hooks in the "hooks" member of a JSON file shown
/// as `shown`: ours for `bridge` and `forwarded` (the ask hook's group
/// with `askMatcher`, when given), or, with no bridge, none; the member
/// goes when that leaves it empty.
void setHooksMember(Document& doc, const Agent& agent, const std::string& shown, const std::string* bridge,
                    const std::vector<std::string>& forwarded,
                    const std::optional<std::string>& askMatcher = std::nullopt);

/// Picks the objects of events out of a hook file's document.
using EventObjects = std::vector<const Document*> (*)(const Document&);

/// The "hooks" member, where Claude Code and Codex keep their events.
std::vector<const Document*> hooksMember(const Document& doc);

/// The bridge hooks of a hook file read from `path`, labelled with the
/// file's shown path, in every object `events` picks. A file that cannot be
/// read or parsed goes to `state.unreadable`; a file already read for
/// `state` (the same file by another path) is skipped.
void collectHooks(AgentState& state, const std::string& path, const Places& places, bool user,
                  EventObjects events, const HookLayout& layout = {});

/// True the first time the file at `path` is met for `state`, which then
/// records it: the same file by another path (a link, the home folder as
/// the project) is read once. A path that cannot be looked up counts as new.
bool firstRead(AgentState& state, const std::string& path);

/// Records the hooks a plugin of ours wires for `agent`: one for each of
/// `events`, running `bridge`, configured in `source`; the ask event's with
/// `askTimeout`.
void addPluginHooks(AgentState& state, const Agent& agent, const std::vector<std::string>& events,
                    const std::string& bridge, const std::string& source, bool user,
                    std::optional<int64_t> askTimeout);

/// One copy of a plugin file of ours, found in a plugins folder.
struct PluginCopy {
  ConfigFile file;
  /// The bridge it runs: its BRIDGE setting, or brisel-bridge from PATH in
  /// a hand copy of the shipped file or a copy changed since.
  std::string bridge = "brisel-bridge";
  /// Its settings lines, when it is the shipped file as install fills it in.
  std::optional<std::map<std::string, Document>> settings;
};

/// The copy of our plugin `shipped` (with the settings lines `names`) at
/// `path`: as install wrote it, copied by hand, or changed but still
/// running brisel-bridge. Nothing for someone else's plugin, for a file
/// already read for `state`, or for one that cannot be read (it goes to
/// `state.unreadable`).
std::optional<PluginCopy> readPluginCopy(AgentState& state, const std::string& path, const Places& places,
                                         const std::string& shipped, const std::vector<std::string>& names);

/// Records our plugin `id` as enabled in `agent`, with the hooks it wires;
/// `kind` names it in messages ("plugin", "extension").
void addPlugin(AgentState& state, const Agent& agent, const std::string& id,
               const std::string& kind = "plugin");

/// The "mcpServers"."brisel" entry of a JSON MCP configuration, if any;
/// its tool time-out is read from `timeoutKey`, when given, in units of
/// which `perSecond` make a second (milliseconds by default).
std::optional<WiredServer> jsonServer(const Document& doc, const std::string& source,
                                      const std::string& timeoutKey = {}, int64_t perSecond = 1000);

/// Sets the "mcpServers"."brisel" entry of a JSON MCP configuration read
/// from `shown` to `entry`, or, with none, removes it (and "mcpServers"
/// when nothing else is left in it).
void setJsonServer(Document& doc, const std::string& shown, const std::optional<Document>& entry);

/// Wires the bridge into a JSON settings file that holds both an agent's
/// hooks ("hooks") and its MCP servers ("mcpServers"), as Gemini CLI and
/// Qwen Code keep them: the hooks for `bridge` and `forwarded`, and the
/// server `brisel` running `<bridge> mcp <agent>` with `extra` members; with
/// no bridge, removes both.
void editSettings(std::vector<FileEdit>& edits, const Agent& agent, const std::string& path,
                  const Places& places, const std::string& root, const std::string* bridge,
                  const std::vector<std::string>& forwarded, const Document& extra);

/// Records our plugins that a settings document enables in its
/// "enabledPlugins" ({"brisel@<marketplace>": true}), as Claude Code and
/// Copilot CLI keep them.
void addEnabledPlugins(AgentState& state, const Agent& agent, const Document& settings);

/// What is wired for an agent that keeps its hooks and MCP servers in one
/// JSON settings file, `root`/settings.json (a project's in
/// `projectSettings`), and its extensions in `root`/extensions, as Gemini
/// CLI and Qwen Code do. Our extension counts unless that folder's
/// extension-enablement.json turns it off for the user. `settings`, when
/// given, receives the user's settings document as read.
AgentState inspectSettings(const Agent& agent, const Places& places, const std::string& root,
                           const std::string& projectSettings, Document* settings = nullptr);

/// An edit of `file` to `after`, when that changes it.
void addEdit(std::vector<FileEdit>& edits, ConfigFile file, std::string after,
             const std::string& root);

/// An edit of the JSON file at `path` by `change`, when that changes the
/// document. A missing file is created only when the change fills it, and a
/// file the change leaves an empty object is removed: the agents read a
/// missing file as an empty one.
template <class Change>
void editDocument(std::vector<FileEdit>& edits, const std::string& path, const Places& places,
                  const std::string& root, Change change) {
  ConfigFile file = readConfig(path, places.home);
  Document doc = readDocument(file);
  const Document before = doc;
  change(doc);
  if (doc == before || (!file.exists && doc.empty())) return;
  checkWritable(file);
  std::string after = doc.empty() ? std::string() : writeDocument(doc, file.text);
  edits.push_back({std::move(file), std::move(after), root});
}

}  // namespace brisel::setup
