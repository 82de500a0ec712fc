// Every list of agents follows the bridge's table (hook/agent_kinds.h):
// brisel-setup's agents, both programs' help texts, the README and both
// manuals name each of them. The fuzz target takes its kinds from the
// table itself.
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <sstream>

#include "hook/agent_kinds.h"
#include "process.h"
#include "setup/agents/agent.h"
#include "setup/editors/editor.h"

namespace brisel {
namespace {

std::string sourceFile(const std::string& path) {
  std::ifstream in(std::string(BRISEL_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// `text` with every run of blanks and line feeds as one space.
std::string oneLine(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

std::string run(const std::string& program, std::vector<std::string> args) {
  testing::ProcessOptions options;
  options.args = std::move(args);
  const testing::ProcessResult r = testing::runProgram(program, options);
  EXPECT_EQ(r.status, 0) << program;
  return oneLine(r.out);
}

TEST(AgentLists, EveryListNamesEveryAgentOfTheTable) {
  std::vector<std::string> setupNames;
  for (const setup::Agent* agent : setup::allAgents()) setupNames.push_back(agent->name());
  std::vector<std::string> names, titles;
  for (const AgentKind& kind : agentKinds()) {
    names.emplace_back(kind.name);
    titles.emplace_back(kind.title);
  }
  EXPECT_EQ(setupNames, names) << "brisel-setup's agents, in the table's order";

  const std::string bridgeHelp = run(testing::bridgePath(), {"--help"});
  const std::string setupHelp = run(testing::setupPath(), {"--help"});
  const std::string installHelp = run(testing::setupPath(), {"install", "--help"});
  const std::string readme = oneLine(sourceFile("README.md"));
  const std::string bridgeManual = oneLine(sourceFile("doc/brisel-bridge.1.scd"));
  const std::string setupManual = oneLine(sourceFile("doc/brisel-setup.1.scd"));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string name = names[i], title = titles[i];
    EXPECT_TRUE(std::regex_search(bridgeHelp, std::regex("AGENT is [^.]*\\b" + name + "\\b"))) << bridgeHelp;
    EXPECT_NE(setupHelp.find(title), std::string::npos) << setupHelp;
    EXPECT_NE(installHelp.find(name), std::string::npos) << installHelp;
    EXPECT_NE(readme.find(title), std::string::npos) << "the README";
    EXPECT_NE(bridgeManual.find("*" + name + "*"), std::string::npos) << "brisel-bridge(1)";
    // "*name* (... title ...)"
    const size_t named = setupManual.find("*" + name + "* (");
    ASSERT_NE(named, std::string::npos) << "brisel-setup(1)";
    EXPECT_NE(setupManual.substr(named, setupManual.find(')', named) - named).find(title), std::string::npos)
        << "brisel-setup(1)";
  }
}

// The editors too: brisel-setup's help texts, the README and its manual
// name each editor of its table.
TEST(AgentLists, EveryListNamesEveryEditor) {
  const std::string setupHelp = run(testing::setupPath(), {"--help"});
  const std::string installHelp = run(testing::setupPath(), {"install", "--help"});
  const std::string readme = oneLine(sourceFile("README.md"));
  const std::string setupManual = oneLine(sourceFile("doc/brisel-setup.1.scd"));
  for (const setup::Agent* editor : setup::allEditors()) {
    SCOPED_TRACE(editor->name());
    EXPECT_NE(setupHelp.find(editor->title()), std::string::npos) << setupHelp;
    EXPECT_NE(installHelp.find(editor->name()), std::string::npos) << installHelp;
    EXPECT_NE(readme.find(editor->title()), std::string::npos) << "the README";
    EXPECT_NE(setupManual.find("*" + editor->name() + "* (" + editor->title() + ")"), std::string::npos)
        << "brisel-setup(1)";
  }
}

}  // namespace
}  // namespace brisel
