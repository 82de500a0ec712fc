#include "setup/editors/editor.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/edit/config_file.h"
#include "setup/edit/jsonc.h"
#include "setup/machine/places.h"

namespace brisel::setup {

const Agent& zedEditor();
const Agent& jetbrainsEditor();

namespace {

/// Where the agents' own installers put their programs, besides PATH: an
/// editor started from the Dock gets a short PATH.
std::vector<std::string> installFolders(const Places& places) {
  return {places.home + "/.local/bin", places.home + "/.npm-global/bin", places.home + "/.bun/bin",
          places.home + "/.opencode/bin", "/opt/homebrew/bin", "/usr/local/bin"};
}

}  // namespace

Editor::Editor(EditorFacts facts)
    : Agent({.name = facts.name,
             .events = {},
             .defaultEvents = {},
             .command = facts.launchers.empty() ? facts.name : facts.launchers.front(),
             .title = facts.title,
             .editor = true}),
      facts_(std::move(facts)) {}

std::vector<std::string> Editor::signs(const Places& places) const {
  std::vector<std::string> signs = {dirName(facts_.settings(places))};
  for (const std::string& launcher : facts_.launchers) {
    if (const std::optional<std::string> found = findOnPath(launcher)) signs.push_back(*found);
  }
  return signs;
}

AcpLayout Editor::layout(const Places& places) const {
  AcpLayout layout{facts_.customType, {}, facts_.legacyKeys, {}, places.home};
  for (const Agent* agent : allAgents()) {
    if (agent->acpCommand().empty()) continue;
    layout.programs.emplace_back(agent->acpCommand().front(), agent->name());
    for (const std::string& older : agent->acpOlderNames()) layout.programs.emplace_back(older, agent->name());
    if (!agent->acpRegistryId().empty()) layout.registryIds.emplace_back(agent->acpRegistryId(), agent->name());
  }
  return layout;
}

std::vector<FileEdit> Editor::plan(const Places& places, const std::string* bridge, const Wiring&) const {
  std::vector<FileEdit> edits;
  const std::string path = facts_.settings(places);
  ConfigFile file = readConfig(path, places.home);
  ConfigFile recordFile = readConfig(recordPath(path), places.home);
  const std::optional<AcpRecord> earlier = recordFile.exists ? readRecord(recordFile.text) : std::nullopt;
  if (recordFile.exists && !earlier) {
    throw SetupError(recordFile.shown + ": not a record brisel-setup wrote; move it away to go on");
  }
  const AcpLayout layout = this->layout(places);
  const auto record = [&](const std::string& text) {
    FileEdit edit{std::move(recordFile), text, dirName(path)};
    edit.backup = false;
    return edit;
  };
  if (!bridge) {  // uninstall: what the record says install changed, and the record
    if (!earlier) return edits;
    const std::optional<std::string> after = uninstallAcpServers(file.text, *earlier);
    if (!after) {
      addEdit(edits, std::move(file), std::string(), dirName(path));
    } else if (file.exists && *after != file.text) {
      checkWritable(file);
      FileEdit edit{std::move(file), *after, dirName(path)};
      edit.keepEmpty = true;
      edits.push_back(std::move(edit));
    }
    edits.push_back(record(std::string()));
    return edits;
  }
  const std::string acp = acpBeside(*bridge);
  const std::vector<AcpAgent> found = acpAgentsHere(places);
  const std::optional<AcpInstall> wired =
      installAcpServers(file.text, file.exists, acp, found, layout, earlier ? &*earlier : nullptr);
  const std::optional<std::string> kept = wired ? recordText(wired->record) : std::nullopt;
  if (!wired || !kept) {
    std::string message = file.shown;
    message += !readJsonc(file.text.empty() ? std::string("{}") : file.text)
                   ? ": not JSON even with comments and trailing commas; nothing was changed. "
               : !wired ? ": its layout cannot be edited so that it still reads as JSON with comments; nothing was "
                          "changed. "
                        : ": not UTF-8, so no exact record of the change could be kept; nothing was changed. ";
    if (found.empty()) message += "Wrap each agent's command by hand: brisel-acp --source NAME -- COMMAND ARGS";
    else message += "Add these to its \"agent_servers\" by hand:";
    for (const AcpAgent& agent : found) {
      message += '\n';
      message += entryToPaste(agent, acp, layout);
    }
    throw SetupError(message);
  }
  if (wired->text == file.text && (file.exists || wired->text.empty())) return edits;
  // The record first: a change it names that the file does not hold is
  // never taken back.
  edits.push_back(record(*kept));
  addEdit(edits, std::move(file), wired->text, dirName(path));
  return edits;
}

std::string Editor::nextStep(const std::vector<FileEdit>&) const {
  return facts_.title + " starts its agents through brisel-acp from its next session";
}

AgentState Editor::inspect(const Places& places) const {
  AgentState state;
  ConfigFile file;
  try {
    file = readConfig(facts_.settings(places), places.home);
  } catch (const SetupError& e) {
    state.unreadable.push_back(e.what());
    return state;
  }
  if (file.exists && !file.text.empty() && !readJsonc(file.text)) {
    state.unreadable.push_back(file.shown + ": not JSON even with comments and trailing commas");
    return state;
  }
  const AcpLayout layout = this->layout(places);
  const std::string fix = "brisel-setup install " + name();
  for (const AcpEntry& entry : acpEntries(file.text, layout)) {
    std::string command;
    for (const std::string& arg : entry.command) command += " " + arg;
    state.notes.push_back(file.shown + ": \"" + entry.name + "\" through " + entry.acp + " as " + entry.source + ":" +
                          command);
    const std::string what = name() + ": \"" + entry.name + "\" in " + file.shown;
    if (::access(entry.acp.c_str(), X_OK) != 0) {
      state.failures.emplace_back(what + " runs " + entry.acp + ", which is not there", fix);
    }
    if (entry.command.empty()) continue;
    if (entry.command.front().ends_with("/brisel-acp") || entry.command.front() == "brisel-acp") {
      state.failures.emplace_back(what + " goes through brisel-acp twice",
                                  "edit it by hand: keep one brisel-acp --source NAME --");
    } else if (entry.command.front().find('/') != std::string::npos
                   ? ::access(entry.command.front().c_str(), X_OK) != 0
                   : !findOnPath(entry.command.front())) {
      state.failures.emplace_back(what + " starts " + entry.command.front() + ", which is not there",
                                  "reinstall the agent, or remove the entry");
    }
  }
  // The editor's own copies of agents: they never go through the notch.
  for (const OwnCopy& copy : ownCopies(file.text, layout)) {
    const Agent* agent = copy.source.empty() ? nullptr : findAgentOrEditor(copy.source);
    const std::string program = agent ? agent->acpCommand().front() : std::string("its ACP program");
    state.warnings.emplace_back("\"" + copy.name + "\" in " + file.shown + " is " + facts_.title +
                                    "'s own copy of " + (agent ? agent->title() : copy.name) +
                                    ": it does not go through the notch",
                                "put " + program + " on PATH and run " + fix + " again: it adds an entry \"" +
                                    (agent ? agent->acpTitle() : copy.name) + " (notch)\" with its settings");
  }
  return state;
}

const std::vector<const Agent*>& allEditors() {
  static const std::vector<const Agent*> editors = {&zedEditor(), &jetbrainsEditor()};
  return editors;
}

const std::vector<const Agent*>& agentsAndEditors() {
  static const std::vector<const Agent*> all = [] {
    std::vector<const Agent*> list = allAgents();
    list.insert(list.end(), allEditors().begin(), allEditors().end());
    return list;
  }();
  return all;
}

const Agent* findAgentOrEditor(const std::string& name) {
  for (const Agent* agent : agentsAndEditors()) {
    if (agent->name() == name) return agent;
  }
  return nullptr;
}

std::vector<AcpAgent> acpAgentsHere(const Places& places) {
  std::vector<AcpAgent> found;
  for (const Agent* agent : allAgents()) {
    const std::vector<std::string>& command = agent->acpCommand();
    if (command.empty()) continue;
    // Its program, or one of its older names, on PATH or where installers
    // put it.
    std::vector<std::string> names = {command.front()};
    names.insert(names.end(), agent->acpOlderNames().begin(), agent->acpOlderNames().end());
    std::optional<std::string> program;
    for (const std::string& name : names) {
      program = findOnPath(name);
      for (const std::string& folder : installFolders(places)) {
        if (program) break;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) program = candidate;
      }
      if (program) break;
    }
    if (!program) continue;
    AcpAgent here{agent->name(), agent->acpTitle(), {absolutePath(*program)}, agent->acpRegistryId()};
    here.command.insert(here.command.end(), command.begin() + 1, command.end());
    found.push_back(std::move(here));
  }
  return found;
}

std::string acpBeside(const std::string& bridge) { return dirName(bridge) + "/brisel-acp"; }

}  // namespace brisel::setup
