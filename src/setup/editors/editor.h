// The editors whose agents brisel-setup puts through brisel-acp: where
// each keeps its ACP agents and how it lays them out. An editor is wired,
// listed and checked by the same commands as an agent (install zed); one
// file per editor holds what differs, as data.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "setup/agents/agent.h"
#include "setup/editors/acp_servers.h"

namespace brisel::setup {

/// What an editor is, as data.
struct EditorFacts {
  std::string name;   ///< On brisel-setup's command line: zed, jetbrains.
  std::string title;  ///< As people know it.
  /// Its settings file, with its "agent_servers", on this machine.
  std::string (*settings)(const Places& places);
  /// Its launchers: one on PATH shows it is on this machine.
  std::vector<std::string> launchers;
  bool customType = false;  ///< Its entries say "type": "custom".
  /// Its own old names of agents that it migrates to registry ids: the
  /// old name and the id.
  std::vector<std::pair<std::string, std::string>> legacyKeys = {};
};

/// One editor, wired like an agent.
class Editor : public Agent {
 public:
  explicit Editor(EditorFacts facts);
  std::vector<std::string> signs(const Places& places) const override;
  std::vector<FileEdit> plan(const Places& places, const std::string* bridge, const Wiring& wiring) const override;
  std::string nextStep(const std::vector<FileEdit>&) const override;
  AgentState inspect(const Places& places) const override;

 private:
  AcpLayout layout(const Places& places) const;
  EditorFacts facts_;
};

/// Every editor brisel-setup knows, in the order it wires them.
const std::vector<const Agent*>& allEditors();

/// Every agent, then every editor: all that install may wire.
const std::vector<const Agent*>& agentsAndEditors();

/// The agent or editor named `name`, or null.
const Agent* findAgentOrEditor(const std::string& name);

/// The agents of brisel-setup's table that speak ACP and run on this
/// machine: their program found on PATH or where its installer puts it.
std::vector<AcpAgent> acpAgentsHere(const Places& places);

/// The brisel-acp beside `bridge`.
std::string acpBeside(const std::string& bridge);

}  // namespace brisel::setup
