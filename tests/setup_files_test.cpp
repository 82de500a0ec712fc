// The pieces of brisel-setup that decide what a user's file becomes: the
// hook-list merge, the TOML table edit, shell quoting, the diff, and the
// safe replacement of a file that changed under us.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "hook/wait.h"
#include "hook/rules/pi.h"
#include "link/endpoint.h"
#include "process.h"
#include "setup/agents/agent.h"
#include "setup/edit/config_file.h"
#include "setup/edit/diff.h"
#include "setup/agents/gemini_trust.h"
#include "setup/edit/hook_entries.h"
#include "setup/agents/plugin_texts.h"
#include "setup/edit/toml_table.h"

namespace brisel::setup {
namespace {

TEST(SetupShell, QuotesOnlyWhatNeedsItAndReadsItBack) {
  struct Case {
    std::string path, quoted;
  } cases[] = {
      {"/usr/local/bin/brisel-bridge", "/usr/local/bin/brisel-bridge"},
      {"/Users/a b/bin/brisel-bridge", "'/Users/a b/bin/brisel-bridge'"},
      {"/tmp/it's/brisel-bridge", "'/tmp/it'\\''s/brisel-bridge'"},
      {"/tmp/$HOME/brisel-bridge", "'/tmp/$HOME/brisel-bridge'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shellQuote(c.path), c.quoted);
    const std::string command = bridgeCommand(c.path, "claude", "Stop");
    EXPECT_EQ(shellWords(command), (std::vector<std::string>{c.path, "claude", "Stop"})) << command;
    EXPECT_TRUE(isBridgeCommand(command));
  }
  EXPECT_EQ(shellWords(R"("/a \"b\"/brisel-bridge" x)"), (std::vector<std::string>{"/a \"b\"/brisel-bridge", "x"}));
  EXPECT_FALSE(isBridgeCommand("say brisel-bridge"));
  EXPECT_FALSE(isBridgeCommand("/bin/brisel-bridge-old claude Stop"));
}

TEST(SetupHooks, SetsOursBesideTheUsersAndRemovesOnlyOurs) {
  const Document original = Document::parse(R"({
    "Stop": [{"hooks": [{"type": "command", "command": "say done"}]},
             {"hooks": [{"type": "command", "command": "/old/brisel-bridge claude Stop"}]}],
    "PreCompact": [{"matcher": "x", "hooks": [{"type": "command", "command": "a"},
                                             {"type": "command", "command": "/old/brisel-bridge claude PreCompact"}]}]
  })");
  Document events = original;
  setBridgeHooks(events,
                 {{"PermissionRequest", "/new/brisel-bridge claude PermissionRequest", 60, std::nullopt},
                  {"Stop", "/new/brisel-bridge claude Stop", std::nullopt, std::nullopt}},
                 "settings.json");
  EXPECT_EQ(events.dump(), Document::parse(R"({
    "Stop": [{"hooks": [{"type": "command", "command": "say done"}]},
             {"hooks": [{"type": "command", "command": "/new/brisel-bridge claude Stop"}]}],
    "PreCompact": [{"matcher": "x", "hooks": [{"type": "command", "command": "a"}]}],
    "PermissionRequest": [{"hooks": [{"type": "command", "command": "/new/brisel-bridge claude PermissionRequest", "timeout": 60}]}]
  })").dump());
  const std::vector<FoundHook> found = findBridgeHooks(events);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].event, "Stop");
  EXPECT_EQ(found[0].group, 1u);
  EXPECT_EQ(found[1].timeout, 60);

  setBridgeHooks(events, {}, "settings.json");
  EXPECT_EQ(events.dump(), Document::parse(R"({
    "Stop": [{"hooks": [{"type": "command", "command": "say done"}]}],
    "PreCompact": [{"matcher": "x", "hooks": [{"type": "command", "command": "a"}]}]
  })").dump());

  Document wrong = Document::parse(R"({"Stop": {"hooks": []}})");
  EXPECT_THROW(setBridgeHooks(wrong, {}, "settings.json"), SetupError);
}

TEST(SetupToml, EditsOnlyOurTableAndGivesTheBytesBack) {
  const std::string comment = "# ours";
  const std::vector<std::string> table = {"mcp_servers", "brisel"};
  const std::vector<TomlEntry> entries = {{"command", "\"/b\""}, {"tool_timeout_sec", "90"}};
  struct Case {
    const char* name;
    std::string before, installed;
  } cases[] = {
      {"empty", "", "# ours\n[mcp_servers.brisel]\ncommand = \"/b\"\ntool_timeout_sec = 90\n"},
      {"comments and other tables",
       "# top\nmodel = \"x\" # trailing\n\n[mcp_servers.other]\ncommand = \"o\"\n",
       "# top\nmodel = \"x\" # trailing\n\n[mcp_servers.other]\ncommand = \"o\"\n\n"
       "# ours\n[mcp_servers.brisel]\ncommand = \"/b\"\ntool_timeout_sec = 90\n"},
      {"an older install in the middle, with a key of the user's and a multi-line array",
       "[a]\nx = 1\n\n# ours\n[mcp_servers.\"brisel\"]\ncommand = \"/old\" # old\nargs = [\n  \"mcp\",\n]\n"
       "env_vars = [\"X\"]\n\n[mcp_servers.brisel.env]\nA = \"1\"\n\n[b]\ny = 2\n",
       "[a]\nx = 1\n\n# ours\n[mcp_servers.\"brisel\"]\ncommand = \"/b\"\nargs = [\n  \"mcp\",\n]\n"
       "env_vars = [\"X\"]\ntool_timeout_sec = 90\n\n[mcp_servers.brisel.env]\nA = \"1\"\n\n[b]\ny = 2\n"},
  };
  for (const Case& c : cases) {
    const std::string installed = setTomlTable(c.before, table, entries, comment);
    EXPECT_EQ(installed, c.installed) << c.name;
    EXPECT_EQ(setTomlTable(installed, table, entries, comment), installed) << c.name;
    EXPECT_NO_THROW(checkToml(installed, "config.toml", "broken"));
  }
  // What install appended, uninstall takes away to the byte.
  EXPECT_EQ(removeTomlTable(cases[1].installed, table, comment), cases[1].before);
  EXPECT_EQ(removeTomlTable(cases[0].installed, table, comment), "");
  EXPECT_EQ(removeTomlTable(cases[2].installed, table, comment), "[a]\nx = 1\n\n[b]\ny = 2\n");
  try {
    checkToml("a = 1\nb = [1,\n", "config.toml", "not valid TOML");
    FAIL();
  } catch (const SetupError& e) {
    EXPECT_NE(std::string(e.what()).find("config.toml: not valid TOML at line 2"), std::string::npos) << e.what();
  }
}

TEST(SetupDiff, MatchesDiffU) {
  const std::string a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  const std::string b = "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n";
  EXPECT_EQ(unifiedDiff(a, b, "f", false),
            "--- f\n+++ f\n@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
            "@@ -10,3 +10,4 @@\n 10\n 11\n 12\n+13\n");
  EXPECT_EQ(unifiedDiff("", "x\n", "f", true), "--- /dev/null\n+++ f\n@@ -0,0 +1,1 @@\n+x\n");
  EXPECT_EQ(unifiedDiff("x", "x", "f", false), "");
}

TEST(SetupFolderTrust, TheLongestRuleThatCoversTheFolderDecides) {
  const Document rules = Document::parse(R"({
    "/nowhere/work": "TRUST_FOLDER",
    "/nowhere/work/vendor/": "DO_NOT_TRUST",
    "/nowhere/projects/x": "TRUST_PARENT",
    "/nowhere/Users/Me/Code": "TRUST_FOLDER",
    "/nowhere/odd": "MAYBE",
    "relative": "TRUST_FOLDER"
  })");
  const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
      {"/nowhere/work", true},
      {"/nowhere/work/app/src", true},
      {"/nowhere/work/vendor", false},
      {"/nowhere/work/vendor/lib", false},
      {"/nowhere/work/vendor/../app", true},
      {"/nowhere/workshop", std::nullopt},
      {"/nowhere/projects/y", true},   // TRUST_PARENT trusts the rule's parent
      {"/nowhere/elsewhere", std::nullopt},
      {"/nowhere/users/me/code/app", true},
      {"/nowhere/odd", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [folder, expected] : cases) EXPECT_EQ(folderTrusted(rules, folder), expected) << folder;
  EXPECT_EQ(folderTrusted(Document::array(), "/nowhere/work"), std::nullopt);
}

TEST(SetupFile, NeverOverwritesAFileThatChangedSinceItWasRead) {
  testing::TempHome home;
  const std::string path = home.path() + "/settings.json";
  std::ofstream(path) << "{}\n";
  const ConfigFile file = readConfig(path, home.path());
  std::ofstream(path) << "{\"theirs\": true}\n";
  EXPECT_THROW(replaceConfig(file, "{\"ours\": true}\n", home.path()), SetupError);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"theirs\": true}\n");
  struct stat info {};
  EXPECT_NE(::stat((path + kLockSuffix).c_str(), &info), 0) << "the lock file was left behind";
}

// The plugins shipped in packaging/ wire what doctor believes they wire,
// and carry the project's version.
TEST(Plugins, ShippedFilesMatchWhatDoctorExpects) {
  const std::string root = BRISEL_SOURCE_DIR;
  const auto read = [&](const std::string& path) {
    return readDocument(readConfig(root + "/" + path, root));
  };
  // Where each agent's plugin or extension keeps its manifest, its hooks and
  // its MCP server (a file of its own, or the manifest's "mcpServers").
  struct Package { std::string dir, manifest, hooks, servers; };
  const std::map<std::string, Package> packages = {
      {"claude", {"packaging/claude-plugin", ".claude-plugin/plugin.json", "hooks/hooks.json", ".mcp.json"}},
      {"codex", {"packaging/codex-plugin", ".codex-plugin/plugin.json", "hooks/hooks.json", ".mcp.json"}},
      {"copilot", {"packaging/copilot-plugin", "plugin.json", "hooks.json", "plugin.json"}},
      {"gemini", {"packaging/gemini-extension", "gemini-extension.json", "hooks/hooks.json", "gemini-extension.json"}},
      {"qwen", {"packaging/qwen-extension", "qwen-extension.json", "hooks/hooks.json", "qwen-extension.json"}},
      {"droid", {"packaging/droid-plugin", ".claude-plugin/plugin.json", "hooks/hooks.json", ".mcp.json"}},
  };
  for (const Agent* agent : allAgents()) {
    SCOPED_TRACE(agent->name());
    const auto package = packages.find(agent->name());
    EXPECT_EQ(package != packages.end(), !agent->pluginEvents().empty());
    if (package == packages.end()) continue;
    const Package& p = package->second;
    if (p.manifest == "plugin.json") {
      EXPECT_EQ(read(p.dir + "/plugin.json").at("hooks"), p.hooks);
    }

    std::vector<std::string> events;
    for (const FoundHook& hook : findBridgeHooks(read(p.dir + "/" + p.hooks).at("hooks"), agent->hookLayout())) {
      events.push_back(hook.event);
      EXPECT_EQ(hook.bridge, "brisel-bridge");
      EXPECT_EQ(hook.args, (std::vector<std::string>{agent->name(), hook.event}));
      EXPECT_EQ(hook.timeout, hook.event == agent->askEvent() ? std::optional<int64_t>(kAskHookTimeout)
                                                              : std::nullopt);
    }
    std::vector<std::string> expected = agent->pluginEvents();
    std::sort(events.begin(), events.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(events, expected);

    const std::optional<WiredServer> server = jsonServer(read(p.dir + "/" + p.servers), "", "timeout");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->command, "brisel-bridge");
    EXPECT_EQ(server->args, (std::vector<std::string>{"mcp", agent->name()}));
    if (agent->name() != "claude" && agent->name() != "codex" && agent->name() != "droid") {
      EXPECT_GT(server->toolTimeout, kAskToolWait);
    }

    EXPECT_EQ(read(p.dir + "/" + p.manifest).at("name"), "brisel");
    EXPECT_EQ(read(p.dir + "/" + p.manifest).at("version"), BRISEL_VERSION ".0");
  }
  const Document claudeMarket = read(".claude-plugin/marketplace.json");
  EXPECT_EQ(claudeMarket.at("plugins").at(0).at("source"), "./packaging/claude-plugin");
  EXPECT_EQ(claudeMarket.at("plugins").at(0).at("version"), BRISEL_VERSION ".0");
  const Document codexMarket = read(".agents/plugins/marketplace.json");
  EXPECT_EQ(codexMarket.at("plugins").at(0).at("source").at("path"), "./packaging/codex-plugin");
  // Droid's marketplace is the plugin's own folder.
  const Document droidMarket = read("packaging/droid-plugin/.claude-plugin/marketplace.json");
  EXPECT_EQ(droidMarket.at("plugins").at(0).at("source"), "./");
  EXPECT_EQ(droidMarket.at("plugins").at(0).at("version"), BRISEL_VERSION ".0");
  const Document copilotMarket = read(".github/plugin/marketplace.json");
  EXPECT_EQ(copilotMarket.at("plugins").at(0).at("source"), "./packaging/copilot-plugin");
  EXPECT_EQ(copilotMarket.at("plugins").at(0).at("version"), BRISEL_VERSION ".0");

  // The OpenCode plugin, copied by hand, runs brisel-bridge from PATH with
  // the events doctor counts for such a copy.
  const auto setting = [](const std::string& name) {
    const size_t at = kOpenCodePlugin.find("\nconst " + name + " = ");
    const size_t start = kOpenCodePlugin.find(" = ", at) + 3;
    return Document::parse(kOpenCodePlugin.substr(start, kOpenCodePlugin.find(";\n", start) - start));
  };
  EXPECT_EQ(setting("BRIDGE"), "brisel-bridge");
  // It ends a bridge that outlives its longest wait: a question's, and an
  // event's connection.
  EXPECT_GT(setting("ASK_MS").get<int>(), kHookWaitSeconds * 1000);
  EXPECT_GT(setting("TELL_MS").get<int>(), 2 * kSocketWaitSeconds * 1000);
  for (const char* name : {"opencode", "kilo"}) {
    EXPECT_EQ(setting("FORWARDED"), Document(findAgent(name)->defaultEvents())) << name;
  }
  // Cline's, copied by hand, runs brisel-bridge from PATH on the event where
  // the bridge hands it the answer.
  EXPECT_NE(kClinePlugin.find("\nconst BRIDGE = \"brisel-bridge\";\n"), std::string::npos);
  EXPECT_NE(kClinePlugin.find("[\"cline\", \"beforeTool\"]"), std::string::npos);
  // Pi's, copied by hand, runs brisel-bridge from PATH and only tells; the
  // tools it asks about and what it says without a decision are the
  // bridge's own.
  const auto piSetting = [](const std::string& name) {
    const size_t at = kPiExtension.find("\nconst " + name + " = ");
    const size_t start = kPiExtension.find(" = ", at) + 3;
    return Document::parse(kPiExtension.substr(start, kPiExtension.find(";\n", start) - start));
  };
  EXPECT_EQ(piSetting("BRIDGE"), "brisel-bridge");
  EXPECT_EQ(piSetting("MODE"), "tell");
  EXPECT_EQ(piSetting("UNANSWERED"), kPiUnansweredText);
  EXPECT_EQ(piSetting("DIALOG"), kPiDialogTitle);
  EXPECT_EQ(piSetting("REFUSED"), kPiRefusedText);
  EXPECT_EQ(piSetting("ASKED"), Document(std::vector<std::string>(kPiAskedTools.begin(), kPiAskedTools.end())));
  EXPECT_GT(piSetting("ASK_MS").get<int>(), kHookWaitSeconds * 1000);
  EXPECT_GT(piSetting("TELL_MS").get<int>(), 2 * kSocketWaitSeconds * 1000);
}

}  // namespace
}  // namespace brisel::setup
