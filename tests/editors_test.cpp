// Editors' ACP agents through brisel-acp: the settings edited in place, on
// files like real users' (comments, trailing commas, agents of their own,
// none, an empty, a broken file, a link), checked for the exact result, a
// second install that changes nothing and the uninstall round trip; then
// brisel-setup install zed and jetbrains on a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "setup/edit/jsonc.h"
#include "setup/editors/acp_servers.h"
#include "setup_fixture.h"

namespace brisel::setup {
namespace {

const std::string kAcp = "/usr/local/bin/brisel-acp";
const std::vector<AcpAgent> kFound = {{"gemini", "Gemini CLI", {"/usr/local/bin/gemini", "--acp"}, "gemini"},
                                      {"codex", "Codex", {"/opt/homebrew/bin/codex-acp"}, "codex-acp"}};
const AcpAgent kClaude{"claude", "Claude Agent", {"/usr/local/bin/claude-agent-acp"}, "claude-acp"};
const std::vector<std::pair<std::string, std::string>> kPrograms = {
    {"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen", "qwen"}, {"claude-agent-acp", "claude"},
    {"claude-code-acp", "claude"}};
const std::vector<std::pair<std::string, std::string>> kRegistry = {
    {"gemini", "gemini"}, {"codex-acp", "codex"}, {"qwen-code", "qwen"}, {"claude-acp", "claude"}};
const AcpLayout kZed{true, kPrograms, {{"gemini", "gemini"}, {"claude", "claude-acp"}, {"codex", "codex-acp"}}, kRegistry,
                     "/home/u"};
const AcpLayout kJetBrains{false, kPrograms, {}, kRegistry, "/home/u"};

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

/// A JSONC value as JSON, for the editor's own reading of it.
Json asJson(std::string_view text, const JsoncValue& value) {
  switch (value.kind) {
    case JsoncValue::Kind::Object: {
      Json object = Json::object();
      for (const JsoncMember& member : value.members) object[member.name] = asJson(text, member.value);
      return object;
    }
    case JsoncValue::Kind::Array: {
      Json array = Json::array();
      for (const JsoncValue& item : value.items) array.push_back(asJson(text, item));
      return array;
    }
    case JsoncValue::Kind::String:
      return value.text;
    default:
      return readValue(text.substr(value.start, value.end - value.start)).value_or(Json());
  }
}

/// Zed's migration of its old built-in names to registry ids, as Zed runs
/// it on the settings it reads (a copy of its rules, for the tests).
void zedMigrates(Json& servers) {
  const std::pair<const char*, const char*> mappings[] = {{"gemini", "gemini"}, {"claude", "claude-acp"},
                                                          {"codex", "codex-acp"}};
  const char* carried[] = {"env", "default_mode", "default_model", "favorite_models", "default_config_options",
                           "favorite_config_option_values"};
  for (const auto& [old, registry] : mappings) {
    if (!servers.contains(old) || !servers[old].is_object() || servers[old].contains("type")) continue;
    if (std::string(old) != registry && servers.contains(registry)) {
      servers.erase(old);
      continue;
    }
    const Json entry = servers[old];
    servers.erase(old);
    const bool custom = entry.contains("command") ||
                        (std::string(old) == "gemini" && entry.value("ignore_system_version", true) == false);
    Json migrated = {{"type", custom ? "custom" : "registry"}};
    if (custom) {
      const std::string key = std::string(registry) + "-custom";
      if (servers.contains(key)) continue;
      migrated["command"] = entry.value("command", Json(old));
      if (entry.contains("args") && !(entry["args"].is_array() && entry["args"].empty())) migrated["args"] = entry["args"];
      for (const char* field : carried) {
        if (entry.contains(field) && !entry[field].is_null() && !entry[field].empty()) migrated[field] = entry[field];
      }
      servers[key] = migrated;
    } else {
      for (const char* field : carried) {
        if (entry.contains(field) && !entry[field].is_null() && !entry[field].empty()) migrated[field] = entry[field];
      }
      servers[registry] = migrated;
    }
  }
}

/// Install, a second install and uninstall of `before`, each as the
/// commands chain them (the record carried on); and uninstall of the
/// installed text with a line of the user's added after it.
struct Round {
  std::optional<std::string> installed, again, back, editedBack;
  AcpRecord record;
};
Round roundTrip(const std::string& before, bool exists, const std::vector<AcpAgent>& found, const AcpLayout& layout) {
  Round round;
  const std::optional<AcpInstall> first = installAcpServers(before, exists, kAcp, found, layout, nullptr);
  if (!first) return round;
  round.installed = first->text;
  round.record = first->record;
  const std::optional<AcpInstall> second =
      installAcpServers(first->text, true, kAcp, found, layout, first->record.empty() ? nullptr : &first->record);
  if (second) round.again = second->text;
  if (first->record.empty()) return round;
  round.back = uninstallAcpServers(first->text, first->record).value_or("(removed)");
  round.editedBack = uninstallAcpServers(first->text + "\n// theirs\n", first->record).value_or("(removed)");
  return round;
}

/// Every entry of `text` that starts a command, after Zed's migration,
/// goes through brisel-acp, and so does one for each of `found`.
void throughTheNotchAfterZedMigrates(const std::string& text, const std::vector<AcpAgent>& found) {
  const std::optional<JsoncValue> top = readJsonc(text);
  ASSERT_TRUE(top);
  Json doc = asJson(text, *top);
  Json& servers = doc["agent_servers"];
  zedMigrates(servers);
  std::set<std::string> routed;
  for (const auto& [name, entry] : servers.items()) {
    if (!entry.contains("command")) continue;
    const std::string command = entry["command"];
    EXPECT_TRUE(command.ends_with("brisel-acp")) << name << " does not go through brisel-acp: " << servers.dump();
    if (entry.contains("args") && entry["args"].size() > 1) routed.insert(entry["args"][1].get<std::string>());
  }
  for (const AcpAgent& agent : found) EXPECT_TRUE(routed.count(agent.source)) << agent.source << ": " << servers.dump();
}

// Settings like real users': install wraps the user's entries and adds one
// for each agent found (exact bytes), a second install changes nothing,
// uninstall gives back every byte, and a line the user added since stays;
// after Zed's own migration every agent still goes through brisel-acp.
TEST(AcpServers, WrapsAddsAndGivesBackEveryByte) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<AcpAgent> found;
    AcpLayout layout;
    std::string after;
    bool exists = true;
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
       "{\n  \"agent_servers\": {\n    \"G\": {\"command\": \"gemini\"}\n  }\n}\n", {kFound[0]}, kZed,
       "{\n  \"agent_servers\": {\n    \"G\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"gemini\", \"--\", \"gemini\"]}\n  }\n}\n"},
      {"no agent_servers", "{\n  \"vim_mode\": true\n}\n", kFound, kZed,
       std::string("{\n  \"agent_servers\": {\n    ") + kAdded + "\n  },\n  \"vim_mode\": true\n}\n"},
      {"no file", "", kFound, kZed, std::string("{\n  \"agent_servers\": {\n    ") + kAdded + "\n  }\n}\n", false},
      {"an empty file", "", {kFound[1]}, kJetBrains,
       "{\n  \"agent_servers\": {\n    \"Codex (notch)\": {\n      \"command\": \"/usr/local/bin/brisel-acp\",\n"
       "      \"args\": [\"--source\", \"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]\n    }\n  }\n}\n"},
      {"a file holding only {}", "{}", {kFound[1]}, kJetBrains,
       "{\"agent_servers\": {\"Codex (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]}}}"},
      {"JetBrains: no type",
       "{\"agent_servers\": {\"x\": {\"command\": \"x\", \"args\": [\"-v\"]}}}", {kFound[1]}, kJetBrains,
       "{\"agent_servers\": {\"Codex (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]}, \"x\": {\"command\": \"/usr/local/bin/brisel-acp\", "
       "\"args\": [\"--source\", \"x\", \"--\", \"x\", \"-v\"]}}}"},
      {"the user's agent_servers empty, with a comment", "{\n  \"agent_servers\": {} // none yet\n}\n", {kFound[1]},
       kJetBrains,
       "{\n  \"agent_servers\": {\"Codex (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]}} // none yet\n}\n"},
      {"blanks inside brackets and braces, args empty",
       "{\"agent_servers\": { \"B\": {\"command\": \"/b\", \"args\": [ \"--acp\" ]}, \"E\": {\"command\": \"/e\", "
       "\"args\": []}}}",
       {}, kJetBrains,
       "{\"agent_servers\": { \"B\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"B\", \"--\", "
       "\"/b\", \"--acp\" ]}, \"E\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"E\", "
       "\"--\", \"/e\"]}}}"},
      {"a comment, then a member on the brace's line, its value on the next",
       "{\n  \"agent_servers\": { /* c */ \"A\":\n    {\"command\": \"/a\"}\n  }\n}\n", {kFound[1]}, kJetBrains,
       "{\n  \"agent_servers\": {\"Codex (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"codex\", \"--\", \"/opt/homebrew/bin/codex-acp\"]},  /* c */ \"A\":\n    {\"command\": "
       "\"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"A\", \"--\", \"/a\"]}\n  }\n}\n"},
      {"a user's entry named '(notch)' is the user's, wrapped like any other",
       "{\"agent_servers\": {\"Mine (notch)\": {\"command\": \"/bin/g\", \"args\": [\"--acp\"]}}}", {}, kJetBrains,
       "{\"agent_servers\": {\"Mine (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"Mine (notch)\", \"--\", \"/bin/g\", \"--acp\"]}}}"},
      {"entries wrapped by hand, in each form brisel-acp takes: left alone",
       "{\"agent_servers\": {\"Gemini (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"gemini\", \"--\", \"/bin/gemini\", \"--acp\"]}, \"C\": {\"command\": \"brisel-acp\", \"args\": [\"--\", "
       "\"/opt/codex-acp\"]}, \"D\": {\"command\": \"/x/brisel-acp\", \"args\": [\"--source=d\", \"--\", \"/d\"]}}}",
       kFound, kJetBrains,
       "{\"agent_servers\": {\"Gemini (notch)\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", "
       "\"gemini\", \"--\", \"/bin/gemini\", \"--acp\"]}, \"C\": {\"command\": \"brisel-acp\", \"args\": [\"--\", "
       "\"/opt/codex-acp\"]}, \"D\": {\"command\": \"/x/brisel-acp\", \"args\": [\"--source=d\", \"--\", \"/d\"]}}}"},
      {"a command under ~/: expanded as it moves into the arguments",
       "{\"agent_servers\": {\"Mine\": {\"command\": \"~/projects/agent/bin/agent\"}}}", {}, kJetBrains,
       "{\"agent_servers\": {\"Mine\": {\"command\": \"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"Mine\", "
       "\"--\", \"/home/u/projects/agent/bin/agent\"]}}}"},
      {"Zed's legacy claude, which its migration drops beside claude-acp: Claude gets an entry of its own, which "
       "carries the registry entry's settings",
       "{\"agent_servers\": {\"claude\": {\"command\": \"/x/claude-code-acp\"}, \"claude-acp\": {\"type\": \"registry\", "
       "\"env\": {\"K\": \"v\"}, \"default_mode\": \"plan\", \"favorite_models\": [\"m\"]}}}",
       {kClaude}, kZed,
       "{\"agent_servers\": {\"Claude Agent (notch)\": {\"type\": \"custom\", \"command\": \"/usr/local/bin/brisel-acp\", "
       "\"args\": [\"--source\", \"claude\", \"--\", \"/usr/local/bin/claude-agent-acp\"], \"env\": {\"K\": \"v\"}, "
       "\"default_mode\": \"plan\"}, \"claude\": {\"command\": \"/x/claude-code-acp\"}, \"claude-acp\": {\"type\": "
       "\"registry\", \"env\": {\"K\": \"v\"}, \"default_mode\": \"plan\", \"favorite_models\": [\"m\"]}}}"},
      {"Zed's legacy codex with a command of the user's: wrapped, and Zed's migration keeps it",
       "{\"agent_servers\": {\"codex\": {\"command\": \"/opt/codex-acp\", \"env\": {\"CODEX_HOME\": \"/c\"}}}}", kFound,
       kZed,
       "{\"agent_servers\": {\"Gemini CLI (notch)\": {\"type\": \"custom\", \"command\": \"/usr/local/bin/brisel-acp\", "
       "\"args\": [\"--source\", \"gemini\", \"--\", \"/usr/local/bin/gemini\", \"--acp\"]}, \"codex\": {\"command\": "
       "\"/usr/local/bin/brisel-acp\", \"args\": [\"--source\", \"codex\", \"--\", \"/opt/codex-acp\"], \"env\": "
       "{\"CODEX_HOME\": \"/c\"}}}}"},
      {"Zed's legacy gemini without a command (its registry copy): the entry added carries its env",
       "{\"agent_servers\": {\"gemini\": {\"env\": {\"GEMINI_API_KEY\": \"k\"}}}}", {kFound[0]}, kZed,
       "{\"agent_servers\": {\"Gemini CLI (notch)\": {\"type\": \"custom\", \"command\": \"/usr/local/bin/brisel-acp\", "
       "\"args\": [\"--source\", \"gemini\", \"--\", \"/usr/local/bin/gemini\", \"--acp\"], \"env\": {\"GEMINI_API_KEY\": "
       "\"k\"}}, \"gemini\": {\"env\": {\"GEMINI_API_KEY\": \"k\"}}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Round round = roundTrip(c.before, c.exists, c.found, c.layout);
    ASSERT_TRUE(round.installed);
    EXPECT_EQ(*round.installed, c.after);
    EXPECT_EQ(round.again, round.installed) << "a second install changes nothing";
    if (c.after == c.before) {
      EXPECT_TRUE(round.record.empty());
    } else {
      EXPECT_EQ(round.back, c.exists ? c.before : "(removed)") << "uninstall gives every byte back";
      EXPECT_EQ(round.editedBack, (c.before.empty() ? "{\n}\n" : c.before) + "\n// theirs\n")
          << "a line of the user's stays, and only what install wrote goes";
    }
    if (&c.layout == &kZed) throughTheNotchAfterZedMigrates(*round.installed, c.found);
  }
  // Not JSON even with comments: nothing.
  for (const char* broken : {"{\n  \"agent_servers\": {,\n}\n", "[1, 2]", "{ /* open"}) {
    EXPECT_FALSE(installAcpServers(broken, true, kAcp, kFound, kZed, nullptr)) << broken;
  }
}

// Uninstall takes back only what install wrote: an entry the user added
// since stays, so does an entry of install's the user changed, and the
// "agent_servers" install made stays when the user's entries are in it.
TEST(AcpServers, UninstallTakesBackOnlyWhatInstallWrote) {
  const std::string before = "{\n  \"theme\": \"x\"\n}\n";
  const std::optional<AcpInstall> wired = installAcpServers(before, true, kAcp, kFound, kZed, nullptr);
  ASSERT_TRUE(wired);
  std::string edited = wired->text;
  edited.insert(edited.find("    \"Gemini CLI (notch)\""), "    \"Theirs\": {\"command\": \"/t\"},\n");
  EXPECT_EQ(uninstallAcpServers(edited, wired->record),
            "{\n  \"agent_servers\": {\n    \"Theirs\": {\"command\": \"/t\"},\n  },\n  \"theme\": \"x\"\n}\n");
  std::string changed = wired->text;
  changed.replace(changed.find("/opt/homebrew/bin/codex-acp"), 27, "/opt/codex-acp");
  const std::string back = uninstallAcpServers(changed, wired->record).value_or("");
  EXPECT_NE(back.find("\"Codex (notch)\""), std::string::npos) << back;
  EXPECT_EQ(back.find("\"Gemini CLI (notch)\""), std::string::npos) << back;
}

TEST(AcpServers, EntriesAreKnownByTheirCommand) {
  const std::string text =
      "{\"agent_servers\": {\"A\": {\"command\": \"~/bin/brisel-acp\", \"args\": [\"--source\", \"a\", \"--\", \"a\", "
      "\"-x\"]}, \"B\": {\"command\": \"brisel-acp\", \"args\": [\"--\", \"/x/codex-acp\"]}, \"C\": {\"command\": \"c\"}, "
      "\"codex-acp\": {\"type\": \"registry\"}, \"claude\": {}}}";
  const std::vector<AcpEntry> entries = acpEntries(text, kZed);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "A");
  EXPECT_EQ(entries[0].source, "a");
  EXPECT_EQ(entries[0].acp, "/home/u/bin/brisel-acp");
  EXPECT_EQ(entries[0].command, (std::vector<std::string>{"a", "-x"}));
  EXPECT_EQ(entries[1].source, "codex");
  const std::vector<OwnCopy> copies = ownCopies(text, kZed);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].name, "codex-acp");
  EXPECT_EQ(copies[0].source, "codex");
  EXPECT_EQ(copies[1].name, "claude");
  EXPECT_EQ(copies[1].source, "claude");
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
  EXPECT_EQ(r.out.substr(0, r.out.find("\nzed: Zed")),
            "zed: created ~/.config/zed/settings.json.brisel-record\nzed: updated ~/.config/zed/settings.json");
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
  // Zed's own copy of an agent: status and doctor say it does not go
  // through the notch, and how to get an entry that does.
  {
    const std::string wiredText = slurp(settings);
    std::string withCopy = wiredText;
    withCopy.insert(withCopy.find("\"agent_servers\": {") + 18, "\n    \"claude-acp\": {\"type\": \"registry\"},");
    put(settings, withCopy);
    const std::string line = "\"claude-acp\" in ~/.config/zed/settings.json is Zed's own copy of Claude Code: it does "
                             "not go through the notch";
    const std::string fix = "put claude-agent-acp on PATH and run brisel-setup install zed again: it adds an entry "
                            "\"Claude Agent (notch)\" with its settings";
    EXPECT_NE(setup({"status", "zed"}, path).out.find("  " + line + " (" + fix + ")\n"), std::string::npos);
    r = setup({"doctor", "zed", "--bridge", bridge}, path);
    EXPECT_NE(r.out.find("[warn] zed: " + line + "\n       fix: " + fix + "\n"), std::string::npos) << r.out;
    // With claude-agent-acp here, install adds its entry, with the copy's settings.
    put(bin + "/claude-agent-acp", "#!/bin/sh\n");
    fs::permissions(bin + "/claude-agent-acp", fs::perms(0755));
    ASSERT_EQ(setup({"install", "zed", "--bridge", bridge}, path).status, 0);
    EXPECT_NE(slurp(settings).find("\"Claude Agent (notch)\": {\n      \"type\": \"custom\",\n      \"command\": \"" +
                                   bin + "/brisel-acp\",\n      \"args\": [\"--source\", \"claude\", \"--\", \"" + bin +
                                   "/claude-agent-acp\"]\n    }"),
              std::string::npos)
        << slurp(settings);
    fs::remove(bin + "/claude-agent-acp");
    // Uninstall takes back both installs' changes, and leaves the user's entry added between them.
    ASSERT_EQ(setup({"uninstall", "zed"}, path).status, 0);
    std::string back = original;
    back.insert(back.find("\"agent_servers\": {") + 18, "\n    \"claude-acp\": {\"type\": \"registry\"},");
    EXPECT_EQ(slurp(settings), back);
    EXPECT_FALSE(fs::exists(settings + ".brisel-record"));
    put(settings, original);
    ASSERT_EQ(setup({"install", "zed", "--bridge", bridge}, path).status, 0);
  }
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
