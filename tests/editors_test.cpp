// Editors' ACP agents through brisel-acp: the settings edited in place, on
// files like real users' (comments, trailing commas, agents of their own,
// none, an empty, a broken file, a link), checked for the exact result, a
// second install that changes nothing and the uninstall round trip; then
// brisel-setup install zed and jetbrains on a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "setup/editors/acp_servers.h"
#include "setup_fixture.h"

namespace brisel::setup {
namespace {

const std::string kAcp = "/usr/local/bin/brisel-acp";
const std::vector<AcpAgent> kFound = {{"gemini", "Gemini CLI", {"/usr/local/bin/gemini", "--acp"}},
                                      {"codex", "Codex", {"/opt/homebrew/bin/codex-acp"}}};
const AcpLayout kZed{true, {{"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen", "qwen"}}};
const AcpLayout kJetBrains{false, {{"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen", "qwen"}}};

const char kAdded[] = R"json("Gemini CLI (notch)": {
      "type": "custom",
      "command": "/usr/local/bin/brisel-acp",
      "args": ["--source", "gemini", "--", "/usr/local/bin/gemini", "--acp"]
    },
    "Codex (notch)": {
      "type": "custom",
      "command": "/usr/local/bin/brisel-acp",
      "args": ["--source", "codex", "--", "/opt/homebrew/bin/codex-acp"]
    })json";

TEST(AcpServers, WrapsAddsAndGivesBackEveryByte) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<AcpAgent> found;
    AcpLayout layout;
    std::string after;
  };
  const Case cases[] = {
      {"comments, trailing commas, agents of the user's and one Zed installs",
       "// Zed settings\n{\n  \"theme\": \"One Dark\", // mine\n  \"agent_servers\": { // agents\n"
       "    \"My Agent\": {\n      \"type\": \"custom\",\n      \"command\": \"/opt/agent\",\n      \"args\": [\n"
       "        \"--acp\",\n      ],\n      \"env\": {\"KEY\": \"s\"}, // keep\n    },\n"
       "    \"Q\": {\"command\": \"qwen\", \"args\": [\"--acp\"]},\n    \"claude\": {\"default_mode\": \"plan\"},\n  },\n}\n",
       {kFound[0]},
       kZed,
       "// Zed settings\n{\n  \"theme\": \"One Dark\", // mine\n  \"agent_servers\": { // agents\n"
       "    \"Gemini CLI (notch)\": {\n      \"type\": \"custom\",\n      \"command\": \"/usr/local/bin/brisel-acp\",\n"
       "      \"args\": [\"--source\", \"gemini\", \"--\", \"/usr/local/bin/gemini\", \"--acp\"]\n    },\n"
       "    \"My Agent\": {\n      \"type\": \"custom\",\n      \"command\": \"/usr/local/bin/brisel-acp\",\n"
       "      \"args\": [\"--source\", \"My Agent\", \"--\", \"/opt/agent\",\n        \"--acp\",\n      ],\n"
       "      \"env\": {\"KEY\": \"s\"}, // keep\n    },\n"
       "    \"Q\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"qwen\", \"--\", \"qwen\", \"--acp\"]},\n"
       "    \"claude\": {\"default_mode\": \"plan\"},\n  },\n}\n"},
      {"an agent of the user's already the one found: no second entry; no args of its own",
       "{\n  \"agent_servers\": {\n    \"G\": {\"command\": \"gemini\"}\n  }\n}\n",
       {kFound[0]},
       kZed,
       "{\n  \"agent_servers\": {\n    \"G\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"gemini\", \"--\", \"gemini\"]}\n  }\n}\n"},
      {"no agent_servers", "{\n  \"vim_mode\": true\n}\n", kFound, kZed,
       std::string("{\n  \"agent_servers\": {\n    ") + kAdded + "\n  },\n  \"vim_mode\": true\n}\n"},
      {"no file", "", kFound, kZed, std::string("{\n  \"agent_servers\": {\n    ") + kAdded + "\n  }\n}\n"},
      {"JetBrains: no type",
       "{\"agent_servers\": {\"x\": {\"command\": \"x\", \"args\": [\"-v\"]}}}",
       {kFound[1]},
       kJetBrains,
       "{\"agent_servers\": {\"Codex (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]}, \"x\": {\"command\": \"/usr/local/bin/brisel-acp\", "
       "\"args\": [\"--source\", \"x\", \"--\", \"x\", \"-v\"]}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> wired = wireAcpServers(c.before, &kAcp, c.found, c.layout);
    ASSERT_TRUE(wired);
    EXPECT_EQ(*wired, c.after);
    EXPECT_EQ(wireAcpServers(*wired, &kAcp, c.found, c.layout), *wired) << "a second install changes nothing";
    EXPECT_EQ(wireAcpServers(*wired, nullptr, {}, c.layout), c.before) << "uninstall gives every byte back";
    // A user's edit since install stays through uninstall.
    if (!c.before.empty()) {
      const std::string edited = *wired + "\n// theirs\n";
      EXPECT_EQ(wireAcpServers(edited, nullptr, {}, c.layout), c.before + "\n// theirs\n");
    }
  }
  // Not JSON even with comments: nothing.
  EXPECT_FALSE(wireAcpServers("{\n  \"agent_servers\": {,\n}\n", &kAcp, kFound, kZed));
  EXPECT_FALSE(wireAcpServers("[1, 2]", &kAcp, kFound, kZed));
  EXPECT_FALSE(wireAcpServers("{ /* open", &kAcp, kFound, kZed));
}

TEST(AcpServers, EntriesAreKnownByTheirCommand) {
  const std::string text = wireAcpServers("{\"agent_servers\": {\"A\": {\"command\": \"a\", \"args\": [\"-x\"]}}}", &kAcp,
                                          {kFound[0]}, kZed)
                               .value_or("");
  const std::vector<AcpEntry> entries = acpEntries(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Gemini CLI (notch)");
  EXPECT_EQ(entries[0].command, (std::vector<std::string>{"/usr/local/bin/gemini", "--acp"}));
  EXPECT_EQ(entries[1].name, "A");
  EXPECT_EQ(entries[1].source, "A");
  EXPECT_EQ(entries[1].acp, kAcp);
  EXPECT_EQ(entries[1].command, (std::vector<std::string>{"a", "-x"}));
}

// brisel-setup install zed and jetbrains on a temporary HOME: the agents
// found on PATH added, the user's wrapped, a second install changing
// nothing, uninstall giving the file back; a file it cannot edit safely
// changed in nothing, with the entry to paste; the file's mode kept; a link
// stays a link; status and doctor see the entries.
TEST_F(Setup, EditorsGetTheirAgentsThroughBriselAcp) {
  const std::string bin = home() + "/tools";
  for (const char* program : {"gemini", "codex-acp", "zed", "brisel-acp"}) put(bin + "/" + program, "#!/bin/sh\n");
  for (const char* program : {"gemini", "codex-acp", "zed", "brisel-acp"}) {
    fs::permissions(bin + "/" + program, fs::perms(0755));
  }
  const std::string path = bin + ":/usr/bin:/bin";
  const std::string bridge = bin + "/brisel-bridge";
  const std::string settings = home() + "/.config/zed/settings.json";
  const std::string original = "// mine\n{\n  \"agent_servers\": {\n    \"Mine\": {\"command\": \"" + bin +
                               "/gemini\", \"args\": [\"--acp\"], \"env\": {\"KEY\": \"s\"}},\n  },\n}\n";
  put(settings, original);
  ::chmod(settings.c_str(), 0640);

  ProcessResult r = setup({"install", "zed", "--bridge", bridge}, path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "zed: updated ~/.config/zed/settings.json");
  const std::string wired = slurp(settings);
  EXPECT_NE(wired.find("\"Codex (notch)\""), std::string::npos) << wired;
  EXPECT_EQ(wired.find("\"Gemini CLI (notch)\""), std::string::npos) << "the user's own runs gemini: " << wired;
  EXPECT_NE(wired.find("\"args\": [\"--source\", \"gemini\", \"--\", \"" + bin + "/gemini\", \"--acp\"]"), std::string::npos)
      << wired;
  struct stat info {};
  ASSERT_EQ(::stat(settings.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_NE(setup({"install", "zed", "--bridge", bridge}, path).out.find("zed: already wired"), std::string::npos);
  r = setup({"status", "zed"}, path);
  EXPECT_NE(r.out.find("\"Mine\" through " + bin + "/brisel-acp as gemini: " + bin + "/gemini --acp"), std::string::npos)
      << r.out;
  r = setup({"doctor", "zed", "--bridge", bridge}, path);
  EXPECT_NE(r.out.find("[ok]   zed: 2 agent(s) through brisel-acp"), std::string::npos) << r.out;
  // Gemini CLI wired both ways: doctor says which route asks where.
  ASSERT_EQ(setup({"install", "gemini", "--bridge", bridge}, path).status, 0);
  r = setup({"doctor", "gemini", "--bridge", bridge}, path);
  EXPECT_NE(r.out.find("[ok]   gemini: also in an editor through brisel-acp: there the relay asks and reports each "
                       "turn's end, once, and these hooks stand back\n"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(setup({"uninstall", "gemini"}, path).status, 0);
  fs::remove(bin + "/codex-acp");
  r = setup({"doctor", "zed", "--bridge", bridge}, path);
  EXPECT_NE(r.out.find("zed: \"Codex (notch)\" in ~/.config/zed/settings.json starts " + bin +
                       "/codex-acp, which is not there"), std::string::npos) << r.out;
  ASSERT_EQ(setup({"uninstall", "zed"}, path).status, 0);
  EXPECT_EQ(slurp(settings), original);

  // JetBrains: no file yet; install creates it (private), uninstall removes it.
  r = setup({"install", "jetbrains", "--bridge", bridge}, path);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::stat((home() + "/.jetbrains/acp.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(slurp(home() + "/.jetbrains/acp.json").find("\"Gemini CLI (notch)\""), std::string::npos);
  ASSERT_EQ(setup({"uninstall", "jetbrains"}, path).status, 0);
  EXPECT_FALSE(fs::exists(home() + "/.jetbrains/acp.json"));

  // A link stays a link; its target is edited.
  const std::string target = home() + "/dotfiles/zed.json";
  put(target, "{}\n");
  fs::remove(settings);
  fs::create_symlink(target, settings);
  ASSERT_EQ(setup({"install", "zed", "--bridge", bridge}, path).status, 0);
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_NE(slurp(target).find("\"Gemini CLI (notch)\""), std::string::npos);

  // Broken: nothing changes, and the entry to paste is shown with the file.
  put(target, "{\n  \"agent_servers\": {,\n}\n");
  r = setup({"install", "zed", "--bridge", bridge}, path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("brisel-setup: ~/.config/zed/settings.json: not JSON even with comments and trailing commas; "
                       "nothing was changed. Add these to its \"agent_servers\" by hand:\n\"Gemini CLI (notch)\": {"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(target), "{\n  \"agent_servers\": {,\n}\n");
}

}  // namespace
}  // namespace brisel::setup
