// brisel-setup run as a user runs it, on a temporary HOME holding files that
// look like real users' configurations: what it writes, what it leaves
// alone, and what it says.
#include "setup_fixture.h"

namespace brisel::setup {
namespace {


TEST_F(Setup, InstallWiresEveryAgentAndUninstallGivesTheFilesBack) {
  userFiles();
  const auto before = tree(home());
  ProcessResult r = setup({"install", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("codex: Codex runs new or changed hooks only after you review them: open Codex, "
                       "type /hooks"),
            std::string::npos)
      << r.out;

  const std::string q = "'" + bridge_ + "'";
  EXPECT_EQ(slurp(home() + "/.claude/settings.json"), R"J({
    "permissions": {
        "deny": [
            "Read(./.env)"
        ],
        "allow": [
            "Bash(npm test:*)",
            "mcp__brisel__brisel_notify",
            "mcp__brisel__brisel_ask"
        ]
    },
    "model": "opus",
    "hooks": {
        "Stop": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": "afplay /System/Library/Sounds/Glass.aiff"
                    }
                ]
            },
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude Stop"
                    }
                ]
            }
        ],
        "PermissionRequest": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude PermissionRequest",
                        "timeout": 60
                    }
                ]
            }
        ],
        "Notification": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude Notification"
                    }
                ]
            }
        ],
        "SessionStart": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude SessionStart"
                    }
                ]
            }
        ],
        "SessionEnd": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude SessionEnd"
                    }
                ]
            }
        ],
        "UserPromptSubmit": [
            {
                "hooks": [
                    {
                        "type": "command",
                        "command": ")J" + q + R"J( claude UserPromptSubmit"
                    }
                ]
            }
        ]
    },
    "$schema": "https://json.schemastore.org/claude-code-settings.json"
}
)J");
  const Document claude = Document::parse(slurp(home() + "/.claude.json"));
  EXPECT_EQ(claude["mcpServers"].dump(),
            R"({"github":{"type":"stdio","command":"gh-mcp","args":[],"env":{}},"brisel":{"type":"stdio","command":")" +
                bridge_ + R"(","args":["mcp","claude"],"env":{}}})");
  EXPECT_EQ(slurp(home() + "/.codex/config.toml"),
            std::string(kCodexToml) +
                "\n# The Brisel notch app (added by brisel-setup; `brisel-setup uninstall codex` removes it)\n"
                "[mcp_servers.brisel]\ncommand = \"" + bridge_ + "\"\nargs = [\"mcp\", \"codex\"]\ntool_timeout_sec = 90\n");
  const Document codexHooks = Document::parse(slurp(home() + "/.codex/hooks.json"));
  EXPECT_EQ(codexHooks["hooks"]["PermissionRequest"].dump(),
            R"([{"hooks":[{"type":"command","command":")" + q + R"( codex PermissionRequest","timeout":60}]}])");
  const Document agy = Document::parse(slurp(home() + "/.gemini/config/hooks.json"));
  EXPECT_EQ(agy["guard"], Document::parse(kAntigravityHooks)["guard"]);
  EXPECT_EQ(agy["brisel"]["PreToolUse"].dump(),
            R"([{"matcher":".*","hooks":[{"type":"command","command":")" + q + R"( antigravity PreToolUse","timeout":60}]}])");
  EXPECT_EQ(Document::parse(slurp(home() + "/.gemini/config/mcp_config.json")).dump(),
            R"({"mcpServers":{"brisel":{"command":")" + bridge_ + R"(","args":["mcp","antigravity"]}}})");

  // The three agents of the same shapes in other dialects: each event's
  // entry, beside the user's, in the unit and layout the agent reads.
  const Document gemini = Document::parse(slurp(home() + "/.gemini/settings.json"));
  const Document copilot = Document::parse(slurp(home() + "/.copilot/settings.json"));
  const Document qwen = Document::parse(slurp(home() + "/.qwen/settings.json"));
  const Document droid = Document::parse(slurp(home() + "/.factory/settings.json"));
  struct Entry { const char* agent; const Document& doc; const char* event; std::string json; };
  const Entry entries[] = {
      {"gemini", gemini, "BeforeTool", Document::parse(kGeminiSettings)["hooks"]["BeforeTool"].dump()},
      {"gemini", gemini, "Notification", R"([{"hooks":[{"type":"command","command":")" + q + R"( gemini Notification"}]}])"},
      {"gemini", gemini, "AfterAgent", R"([{"hooks":[{"type":"command","command":")" + q + R"( gemini AfterAgent"}]}])"},
      {"copilot", copilot, "preToolUse", R"([{"type":"command","bash":"./guard.sh","timeoutSec":10}])"},
      {"copilot", copilot, "permissionRequest", R"([{"type":"command","bash":")" + q + R"( copilot permissionRequest","timeoutSec":60}])"},
      {"copilot", copilot, "agentStop", R"([{"type":"command","bash":")" + q + R"( copilot agentStop"}])"},
      {"qwen", qwen, "PermissionRequest", R"([{"hooks":[{"type":"command","command":")" + q + R"( qwen PermissionRequest","timeout":60}]}])"},
      {"qwen", qwen, "Stop", R"([{"hooks":[{"type":"command","command":"notify-send done"}]},{"hooks":[{"type":"command","command":")" + q + R"( qwen Stop"}]}])"},
      // Droid fires PreToolUse for every tool: ours for its shell tool only.
      {"droid", droid, "PreToolUse", R"([{"matcher":"Edit","hooks":[{"type":"command","command":"./guard.sh","timeout":5}]},{"matcher":"Execute","hooks":[{"type":"command","command":")" + q + R"( droid PreToolUse","timeout":60}]}])"},
      {"droid", droid, "Stop", R"([{"hooks":[{"type":"command","command":")" + q + R"( droid Stop"}]}])"},
  };
  for (const Entry& e : entries) EXPECT_EQ(e.doc["hooks"][e.event].dump(), e.json) << e.agent << " " << e.event;
  EXPECT_FALSE(gemini["hooks"].contains("PermissionRequest")) << "Gemini CLI's hooks cannot allow a tool";
  EXPECT_EQ(gemini["mcpServers"].dump(), R"({"playwright":{"command":"npx","args":["@playwright/mcp@latest"]},)"
                                         R"("brisel":{"command":")" + bridge_ + R"(","args":["mcp","gemini"],"timeout":90000}})");
  EXPECT_EQ(Document::parse(slurp(home() + "/.copilot/mcp-config.json"))["mcpServers"]["brisel"].dump(),
            R"({"tools":["*"],"type":"local","command":")" + bridge_ + R"(","args":["mcp","copilot"],"timeout":90000})");
  EXPECT_EQ(qwen["mcpServers"].dump(), R"({"brisel":{"command":")" + bridge_ + R"(","args":["mcp","qwen"],"timeout":90000}})");
  EXPECT_EQ(droid["customModels"], Document::parse(kDroidSettings)["customModels"]);
  EXPECT_EQ(Document::parse(slurp(home() + "/.factory/mcp.json"))["mcpServers"].dump(),
            R"({"linear":{"type":"http","url":"https://mcp.linear.app/mcp"},"brisel":{"type":"stdio","command":")" +
                bridge_ + R"(","args":["mcp","droid"]}})");

  // OpenCode and Kilo: the plugin in their plugins folder, their own
  // configurations untouched.
  const std::string events = R"(["session.idle","session.error","question.asked","permission.replied"])";
  EXPECT_EQ(slurp(home() + "/.config/opencode/plugins/brisel.js"), plugin(bridge_, "opencode", events));
  EXPECT_EQ(slurp(home() + "/.config/kilo/plugins/brisel.js"), plugin(bridge_, "kilo", events));
  EXPECT_EQ(slurp(home() + "/.config/opencode/opencode.json"), kOpenCodeConfig);
  EXPECT_EQ(slurp(home() + "/.config/kilo/kilo.jsonc"), kKiloConfig);

  // Cline: its plugin with the bridge filled in, an executable hook file per
  // event and PreToolUse, where the notch asks (the user's own PreCompact
  // untouched), the MCP server beside the user's, with a time-out in seconds.
  std::string clinePlugin = slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/cline-plugin/brisel.js");
  clinePlugin.replace(clinePlugin.find("\"brisel-bridge\";"), 16, "\"" + bridge_ + "\";");
  EXPECT_EQ(slurp(home() + "/.cline/plugins/brisel.js"), clinePlugin);
  for (const char* event :
       {"PreToolUse", "TaskStart", "TaskComplete", "TaskError", "TaskCancel", "UserPromptSubmit", "SessionShutdown"}) {
    const std::string file = home() + "/.cline/hooks/" + event;
    EXPECT_EQ(slurp(file), "#!/bin/sh\n# Written by brisel-setup: Cline's " + std::string(event) +
                               " event, forwarded to the notch.\nexec " + q + " cline " + event + "\n");
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << event;
  }
  EXPECT_EQ(slurp(home() + "/.cline/hooks/PreCompact"), "#!/bin/sh\n./guard.sh\n");
  EXPECT_EQ(Document::parse(slurp(home() + "/.cline/data/settings/cline_mcp_settings.json"))["mcpServers"].dump(),
            R"({"github":{"command":"gh-mcp","args":[],"disabled":true},"brisel":{"command":")" + bridge_ +
                R"(","args":["mcp","cline"],"timeout":90}})");

  // Pi: the extension, only told, and the MCP server beside the user's.
  EXPECT_NE(slurp(home() + "/.pi/agent/extensions/brisel.js").find("\nconst MODE = \"tell\";\n"), std::string::npos);
  EXPECT_EQ(Document::parse(slurp(home() + "/.pi/agent/mcp.json"))["mcpServers"].dump(),
            R"({"docs":{"url":"https://example.com/mcp"},"brisel":{"command":")" + bridge_ +
                R"(","args":["mcp","pi"],"timeout":90,"exposure":"direct"}})");

  // A one-time backup of each file that was there, as it was.
  for (const char* file : {"/.claude/settings.json", "/.claude.json", "/.codex/config.toml", "/.gemini/config/hooks.json",
                           "/.gemini/settings.json", "/.copilot/settings.json", "/.copilot/mcp-config.json",
                           "/.qwen/settings.json", "/.factory/settings.json", "/.factory/mcp.json",
                           "/.cline/data/settings/cline_mcp_settings.json", "/.pi/agent/mcp.json"}) {
    EXPECT_EQ(slurp(home() + file + ".brisel-backup"), before.at(file)) << file;
  }

  // A second install changes no byte.
  const auto installed = tree(home());
  r = setup({"install", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0);
  std::string wired = "not on this machine: zed, jetbrains\n";
  for (const char* agent :
       {"claude", "codex", "antigravity", "gemini", "copilot", "qwen", "droid", "opencode", "kilo", "cline", "pi"}) {
    wired += std::string(agent) + ": already wired to " + bridge_ + "\n";
  }
  EXPECT_EQ(r.out, wired);
  EXPECT_EQ(tree(home()), installed);

  // Another bridge moves our entries in place. A file install created holds
  // nothing of the user's, so it gets no backup; the user's keep theirs.
  r = setup({"install", "--bridge", "/opt/other/brisel-bridge"});
  EXPECT_EQ(r.status, 0) << r.err;

  // Uninstall (--bridge is accepted: any bridge's entries go): the same
  // documents in the same order, TOML to the byte, the files install
  // created gone, no other backup, the user's backups untouched.
  r = setup({"uninstall", "--bridge", "/opt/other/brisel-bridge"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto after = tree(home());
  for (const auto& [file, text] : before) {
    ASSERT_TRUE(after.count(file)) << file;
    if (file.ends_with(".lock") || file.starts_with("/.config/") || file.starts_with("/.cline/hooks/") ||
        file.ends_with("global-settings.json")) {  // never touched
      EXPECT_EQ(after[file], text) << file;
      after.erase(file);
      continue;
    }
    if (file.ends_with(".toml")) {
      EXPECT_EQ(after[file], text) << file;
    } else {
      EXPECT_EQ(Document::parse(after[file]).dump(), Document::parse(text).dump()) << file;
    }
    EXPECT_EQ(after[file + ".brisel-backup"], text) << file;
    after.erase(file);
    after.erase(file + ".brisel-backup");
  }
  EXPECT_TRUE(after.empty()) << "left behind: " << after.begin()->first;
}

TEST_F(Setup, InstallWithoutAgentsWiresOnlyTheAgentsOnThisMachine) {
  // Nothing of any agent here: nothing is made, and it says so.
  ProcessResult r = setup({"install", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brisel-setup: no agent found on this machine; name the ones to wire (brisel-setup install AGENT...)\n");
  EXPECT_EQ(tree(home()).size(), 0u);

  // Copilot CLI's folder, Qwen Code on PATH, and Gemini CLI's settings in
  // the ~/.gemini it shares with Antigravity (whose own files are not there).
  fs::create_directories(home() + "/.copilot");
  put(home() + "/.gemini/settings.json", "{}\n");
  put(bin_.path() + "/path/qwen", "#!/bin/sh\n");
  ::chmod((bin_.path() + "/path/qwen").c_str(), 0755);
  r = setup({"install", "--bridge", bridge_}, bin_.path() + "/path:/usr/bin:/bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "not on this machine: claude, codex, antigravity, droid, opencode, kilo, cline, pi, zed, jetbrains\n"
            "gemini: updated ~/.gemini/settings.json\n"
            "copilot: created ~/.copilot/settings.json\n"
            "copilot: created ~/.copilot/mcp-config.json\n"
            "qwen: created ~/.qwen/settings.json\n" +
                std::string(appRunsHere() ? ""
                                          : "created ~/Library/Application Support/Brisel (0700): a forward from "
                                            "the Mac binds the app's socket there (brisel-setup remote add HOST, "
                                            "on the Mac)\n"));
  if (!appRunsHere()) {
    // ssh does not make the folder it binds the forward in; others stay out.
    struct stat folder {};
    ASSERT_EQ(::stat((home() + "/Library/Application Support/Brisel").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
  }
  for (const char* absent : {"/.claude", "/.claude.json", "/.codex", "/.gemini/config"}) {
    EXPECT_FALSE(fs::exists(home() + absent)) << absent;
  }

  // An agent named is wired whether or not it is found.
  r = setup({"install", "antigravity", "--bridge", bridge_});
  EXPECT_EQ(r.out, "antigravity: created ~/.gemini/config/hooks.json\nantigravity: created ~/.gemini/config/mcp_config.json\n");
}

TEST_F(Setup, InstallOverAnOlderInstallUpdatesItInPlace) {
  put(home() + "/.claude/settings.json", R"({"hooks": {
    "PermissionRequest": [{"hooks": [{"type": "command", "command": "/old/brisel-bridge claude PermissionRequest", "timeout": 30}]}],
    "PreCompact": [{"hooks": [{"type": "command", "command": "/old/brisel-bridge claude PreCompact"}]}]
  }})");
  ASSERT_EQ(setup({"install", "claude", "--bridge", "/new/brisel-bridge", "--events", "Stop"}).status, 0);
  EXPECT_EQ(Document::parse(slurp(home() + "/.claude/settings.json"))["hooks"].dump(),
            R"({"PermissionRequest":[{"hooks":[{"type":"command","command":"/new/brisel-bridge claude PermissionRequest","timeout":60}]}],)"
            R"("Stop":[{"hooks":[{"type":"command","command":"/new/brisel-bridge claude Stop"}]}]})");
  EXPECT_FALSE(fs::exists(home() + "/.codex")) << "only the agent named is touched";
}

TEST_F(Setup, SymbolicLinkStaysALinkAndItsTargetIsUpdated) {
  put(home() + "/dotfiles/claude-settings.json", "{}\n");
  fs::create_directories(home() + "/.claude");
  fs::create_symlink("../dotfiles/claude-settings.json", home() + "/.claude/settings.json");
  ASSERT_EQ(setup({"install", "claude", "--bridge", bridge_}).status, 0);
  EXPECT_TRUE(fs::is_symlink(home() + "/.claude/settings.json"));
  EXPECT_NE(slurp(home() + "/dotfiles/claude-settings.json").find("PermissionRequest"), std::string::npos);
  EXPECT_EQ(slurp(home() + "/dotfiles/claude-settings.json.brisel-backup"), "{}\n");
}

TEST_F(Setup, EmptyFileIsAnEmptyObject) {
  put(home() + "/.gemini/config/mcp_config.json", "");
  ASSERT_EQ(setup({"install", "antigravity", "--bridge", bridge_}).status, 0);
  EXPECT_EQ(Document::parse(slurp(home() + "/.gemini/config/mcp_config.json"))["mcpServers"]["brisel"]["command"], bridge_);
}

TEST_F(Setup, FileItCannotReadIsNeverTouched) {
  struct Case {
    const char* name;
    std::string file, text, message;
    bool readOnly = false;
  } cases[] = {
      {"broken JSON", "/.claude/settings.json", "{\n  \"model\": \"opus\",\n  \"hooks\": {,\n}\n",
       "brisel-setup: ~/.claude/settings.json: not valid JSON at line 3, column 13"},
      {"not an object", "/.claude.json", "[1, 2]\n", "brisel-setup: ~/.claude.json: not a JSON object"},
      {"broken TOML", "/.codex/config.toml", "model = \"x\"\n[mcp_servers\n",
       "brisel-setup: ~/.codex/config.toml: not valid TOML at line 2"},
      {"our table in a form we do not edit", "/.codex/config.toml",
       "mcp_servers = { brisel = { command = \"x\" } }\n",
       "brisel-setup: ~/.codex/config.toml: holds mcp_servers.brisel in a form brisel-setup does not edit"},
      {"hooks of the wrong kind", "/.codex/hooks.json", "{\"hooks\": {\"Stop\": 3}}",
       "brisel-setup: ~/.codex/hooks.json: the hooks of \"Stop\" are not a JSON array"},
      {"read-only", "/.gemini/config/mcp_config.json", "{}\n",
       "brisel-setup: ~/.gemini/config/mcp_config.json: read-only", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(home() + "/.claude");
    fs::remove_all(home() + "/.codex");
    fs::remove_all(home() + "/.gemini");
    fs::remove(home() + "/.claude.json");
    put(home() + c.file, c.text);
    if (c.readOnly) ::chmod((home() + c.file).c_str(), 0444);
    const auto before = tree(home());
    const ProcessResult r = setup({"install", "--bridge", bridge_});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.name << ": " << r.err;
    EXPECT_EQ(tree(home()), before) << c.name << ": a file was written";
  }
}

TEST_F(Setup, DryRunPrintsTheDiffAndChangesNothing) {
  put(home() + "/.codex/config.toml", kCodexToml);
  const auto before = tree(home());
  const ProcessResult r = setup({"install", "codex", "--bridge", "/b/brisel-bridge", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(home()), before);
  EXPECT_NE(r.out.find("--- /dev/null\n+++ ~/.codex/hooks.json\n@@ -0,0 +1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--- ~/.codex/config.toml\n+++ ~/.codex/config.toml\n@@ -7,3 +7,9 @@\n \n"
                       " [projects.\"/home/me/work\"]\n trust_level = \"trusted\"\n+\n+# The Brisel"),
            std::string::npos)
      << r.out;
}

TEST_F(Setup, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"install", "vim"}, {"install", "codex", "--events", "Notification"}, {"status", "--bogus"}}) {
    const ProcessResult r = setup(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err, "");
  }
  ProcessResult r = setup({"install", "--events", "Stop"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--events needs the agents it is for"), std::string::npos) << r.err;
  r = setup({"install", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--dry-run"), std::string::npos);
  r = setup({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brisel-setup " BRISEL_VERSION "\n");
}

TEST_F(Setup, StatusShowsWhatIsWired) {
  ASSERT_EQ(setup({"install", "antigravity", "--bridge", "/b/brisel-bridge"}).status, 0);
  const ProcessResult r = setup({"status", "codex", "antigravity"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Codex (codex)\n  hooks: none\n  MCP server: none\n"
            "Antigravity (antigravity)\n"
            "  hook PreToolUse (timeout 60 s) in ~/.gemini/config/hooks.json -> /b/brisel-bridge\n"
            "  hook Stop in ~/.gemini/config/hooks.json -> /b/brisel-bridge\n"
            "  MCP server brisel in ~/.gemini/config/mcp_config.json -> /b/brisel-bridge\n");
}

// A terminal on a Mac opens in the home folder: there the project's files
// are the user's own, and each counts once; so does a file reached through
// a link.
TEST_F(Setup, FromTheHomeFolderEachFileCountsOnce) {
  const std::vector<std::string> agents = {"claude", "codex", "gemini", "qwen"};
  std::vector<std::string> install = {"install", "--bridge", bridge_};
  install.insert(install.begin() + 1, agents.begin(), agents.end());
  ASSERT_EQ(setup(install, "/usr/bin:/bin", home()).status, 0);
  // A project whose agent folders are links to the user's: the same files.
  for (const char* folder : {".claude", ".codex", ".gemini", ".qwen"}) {
    fs::create_symlink(home() + "/" + folder, project() + "/" + folder);
  }
  for (const std::string& cwd : {home(), project()}) {
    std::vector<std::string> doctor = {"doctor"};
    doctor.insert(doctor.end(), agents.begin(), agents.end());
    const ProcessResult d = setup(doctor, "/usr/bin:/bin", cwd);
    EXPECT_EQ(d.out.find(" are wired in "), std::string::npos) << cwd << "\n" << d.out;
    const ProcessResult s = setup({"status", "qwen"}, "/usr/bin:/bin", cwd);
    const std::string stop = "  hook Stop in ~/.qwen/settings.json -> " + bridge_ + "\n";
    const size_t first = s.out.find(stop);
    EXPECT_NE(first, std::string::npos) << s.out;
    EXPECT_EQ(s.out.find(stop, first + 1), std::string::npos) << cwd << "\n" << s.out;
  }
}

TEST_F(Setup, OpenCodeAndKiloGetAPluginFileThatStaysTheUsersOnceChanged) {
  FakeApp app(home(), {AppScript::Answer::Reply, ""});
  userFiles();
  const std::string opencode = home() + "/.config/opencode/plugins/brisel.js";
  const std::string kilo = home() + "/.config/kilo/plugins/brisel.js";
  ProcessResult r = setup({"install", "opencode", "kilo", "--bridge", bridge_, "--events", "session.idle"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "opencode: created ~/.config/opencode/plugins/brisel.js\n"
            "opencode: OpenCode loads the plugin when it starts; the notch asks for what its \"permission\" settings "
            "set to \"ask\"\n"
            "kilo: created ~/.config/kilo/plugins/brisel.js\n"
            "kilo: Kilo Code loads the plugin when it starts; the notch asks for what its \"permission\" settings "
            "set to \"ask\"\n");
  EXPECT_EQ(slurp(kilo), plugin(bridge_, "kilo", R"(["session.idle"])"));
  EXPECT_FALSE(fs::exists(kilo + ".brisel-backup"));

  r = setup({"status", "opencode"});
  EXPECT_EQ(r.out, "OpenCode (opencode)\n"
                   "  hook permission.asked in ~/.config/opencode/plugins/brisel.js -> " + bridge_ + "\n"
                   "  hook session.idle in ~/.config/opencode/plugins/brisel.js -> " + bridge_ + "\n"
                   "  MCP server brisel in ~/.config/opencode/plugins/brisel.js -> " + bridge_ + "\n");
  r = setup({"doctor", "opencode", "kilo", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(marked(r.out, "[warn] "), std::vector<std::string>{});
  const std::vector<std::string> ok = marked(r.out, "[ok]   ");
  EXPECT_NE(std::find(ok.begin(), ok.end(), "kilo: hooks on permission.asked, session.idle"), ok.end()) << r.out;

  // A project with a hand copy of the shipped plugin and bash allowed; for
  // Kilo, the user's own MCP entries for the bridge and every tool but
  // edits allowed.
  put(project() + "/.opencode/plugins/brisel.js",
      slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/opencode-plugin/brisel.js"));
  put(project() + "/opencode.json", R"({"permission": {"bash": "allow", "edit": "ask"}})");
  put(home() + "/.config/kilo/kilo.jsonc", R"({
  // two entries of the user's
  "mcp": {"brisel": {"type": "local", "command": ["/nonexistent/brisel-bridge", "mcp", "kilo"]},
          "notch": {"type": "local", "command": ["brisel-bridge", "mcp", "kilo"]}},
  "permission": {"*": "allow", "edit": "ask"}
})");
  r = setup({"doctor", "opencode", "kilo", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{
                "opencode: hooks in ~/project/.opencode/plugins/brisel.js run brisel-bridge from PATH, which has none",
                "opencode: permission.asked, session.idle are wired in ~/.config/opencode/plugins/brisel.js, "
                "~/project/.opencode/plugins/brisel.js: the app would get each of them more than once",
                "kilo: MCP server in ~/.config/kilo/kilo.jsonc runs /nonexistent/brisel-bridge, which is missing or not "
                "executable",
                "kilo: MCP tool calls time out after 60 s, before brisel_ask's 60-second wait"}));
  EXPECT_EQ(marked(r.out, "[warn] "),
            (std::vector<std::string>{
                "opencode: ~/project/opencode.json sets \"permission\" for bash to \"allow\": OpenCode runs every "
                "command without asking, so the notch is never asked",
                "kilo: MCP server \"notch\" in ~/.config/kilo/kilo.jsonc runs brisel-bridge too: brisel_notify and "
                "brisel_ask are offered twice",
                "kilo: ~/.config/kilo/kilo.jsonc sets \"permission\" for \"*\" to \"allow\": Kilo Code runs every "
                "command without asking, so the notch is never asked",
                // Kilo reads OpenCode's file names too.
                "kilo: ~/project/opencode.json sets \"permission\" for bash to \"allow\": Kilo Code runs every "
                "command without asking, so the notch is never asked"}));

  // Changed by the user: install refuses it, uninstall leaves it.
  std::ofstream(opencode, std::ios::app) << "// mine\n";
  const std::string changed = slurp(opencode);
  r = setup({"install", "opencode", "kilo", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brisel-setup: ~/.config/opencode/plugins/brisel.js: not the plugin as brisel-setup wrote it "
                   "(changed, or another file); nothing was changed: move it away, then install again\n");
  EXPECT_EQ(slurp(kilo), plugin(bridge_, "kilo", R"(["session.idle"])")) << "nothing is written when one fails";
  r = setup({"uninstall", "opencode", "kilo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "opencode: ~/.config/opencode/plugins/brisel.js was changed since brisel-setup wrote it: left as it is; "
            "remove it by hand if it should go\n"
            "kilo: removed ~/.config/kilo/plugins/brisel.js\n");
  EXPECT_EQ(slurp(opencode), changed);
  EXPECT_FALSE(fs::exists(kilo));
}

// Cline: hook files that only tell, the plugin that asks, the MCP server;
// each file is install's whole, and a file it did not write stays the
// user's.
// Pi: the extension, told or asking, and the MCP server; --ask and --tell
// for Pi alone, and the mode chosen stays until the user chooses again
// (doctor's fixes keep it); an extension the user changed stays theirs;
// uninstall gives every file back.
TEST_F(Setup, PiGetsAnExtensionThatTellsOrAsksAndStaysTheUsersOnceChanged) {
  FakeApp app(home(), {AppScript::Answer::Reply, ""});
  const auto before = tree(home());
  const std::string extension = home() + "/.pi/agent/extensions/brisel.js";
  const std::string shipped = slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/pi-extension/brisel.js");
  const auto filled = [&](const std::string& mode) {
    std::string text = shipped;
    const auto set = [&](const std::string& name, const std::string& value) {
      const size_t at = text.find("\nconst " + name + " = ") + 1;
      text.replace(at, text.find('\n', at) - at, "const " + name + " = " + value + ";");
    };
    set("BRIDGE", Document(bridge_).dump());
    set("MODE", "\"" + mode + "\"");
    return text;
  };

  // --ask or --tell with another agent, or with none named, or both:
  // refused, nothing written.
  for (const char* flag : {"--ask", "--tell"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"install", "claude", "pi", flag, "--bridge", bridge_},
          std::vector<std::string>{"install", flag, "--bridge", bridge_}}) {
      const ProcessResult refused = setup(args);
      EXPECT_EQ(refused.status, 2);
      EXPECT_NE(refused.err.find("brisel-setup: " + std::string(flag) + " is for pi alone"), std::string::npos)
          << refused.err;
      EXPECT_EQ(tree(home()), before);
    }
  }
  EXPECT_EQ(setup({"install", "pi", "--ask", "--tell", "--bridge", bridge_}).status, 2);
  EXPECT_EQ(tree(home()), before);

  // An extension an earlier version wrote, asking: install puts this
  // version's in its place, still asking.
  std::string earlier = slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/pi-extension/earlier/brisel-1.js");
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"BRIDGE", Document(bridge_).dump()},
                                    std::pair<std::string, std::string>{"MODE", "\"ask\""}}) {
    const size_t at = earlier.find("\nconst " + name + " = ") + 1;
    earlier.replace(at, earlier.find('\n', at) - at, "const " + name + " = " + value + ";");
  }
  put(extension, earlier);
  ProcessResult r = setup({"install", "pi", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(extension), filled("ask"));
  EXPECT_EQ(r.out.find("now"), std::string::npos) << r.out;
  fs::remove_all(home() + "/.pi");

  r = setup({"install", "pi", "--ask", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(extension), filled("ask"));
  EXPECT_EQ(r.out.find("now"), std::string::npos) << "a new extension changes no mode: " << r.out;
  EXPECT_EQ(Document::parse(slurp(home() + "/.pi/agent/mcp.json")),
            Document::parse(R"({"mcpServers": {
                "brisel": {"command": ")" + bridge_ + R"(", "args": ["mcp", "pi"], "timeout": 90, "exposure": "direct"}}})"));
  EXPECT_EQ(setup({"install", "pi", "--ask", "--bridge", bridge_}).out.find("created"), std::string::npos)
      << "a second install changes nothing";
  r = setup({"status", "pi"});
  EXPECT_NE(r.out.find("  hook tool_call in ~/.pi/agent/extensions/brisel.js -> " + bridge_ + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  ~/.pi/agent/extensions/brisel.js: the notch is asked before bash, edit and write\n"),
            std::string::npos) << r.out;

  // Without --ask or --tell, install keeps the asking, from the command
  // line or with no agent named (Pi found by its folder); doctor's fix
  // lines keep it too.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"install", "pi", "--bridge", bridge_},
                                               std::vector<std::string>{"install", "--bridge", bridge_}}) {
    r = setup(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(extension), filled("ask"));
    EXPECT_EQ(r.out.find("now"), std::string::npos) << r.out;
  }
  fs::remove(home() + "/.pi/agent/mcp.json");
  r = setup({"doctor", "pi", "--bridge", bridge_});
  EXPECT_NE(r.out.find("brisel-setup install pi --ask\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("brisel-setup install pi\n"), std::string::npos) << r.out;
  ASSERT_EQ(setup({"install", "pi", "--bridge", bridge_}).status, 0);

  // --tell: the same file, told only, and it says so; then it stays so.
  r = setup({"install", "pi", "--tell", "--bridge", bridge_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pi: updated ~/.pi/agent/extensions/brisel.js\n"
                   "pi: the notch is now only told, and asks no more before bash, edit and write\n"
                   "pi: Pi loads the extension when it starts (in a running Pi: /reload)\n");
  EXPECT_EQ(slurp(extension), filled("tell"));
  EXPECT_NE(setup({"status", "pi"}).out.find("the notch is only told"), std::string::npos);
  ASSERT_EQ(setup({"install", "pi", "--bridge", bridge_}).status, 0);
  EXPECT_EQ(slurp(extension), filled("tell"));
  r = setup({"install", "pi", "--ask", "--bridge", bridge_});
  EXPECT_NE(r.out.find("pi: the notch now asks before bash, edit and write (install pi --tell to have it only told)\n"),
            std::string::npos) << r.out;
  ASSERT_EQ(setup({"install", "pi", "--tell", "--bridge", bridge_}).status, 0);

  // A second copy in the project doubles every event.
  put(project() + "/.pi/extensions/brisel.js", shipped);
  r = setup({"doctor", "pi", "--bridge", bridge_});
  EXPECT_NE(r.out.find("tool_call"), std::string::npos) << r.out;
  EXPECT_FALSE(marked(r.out, "[warn] ").empty() && marked(r.out, "[FAIL] ").empty()) << r.out;
  fs::remove_all(project() + "/.pi");

  // Changed by the user: install refuses, uninstall leaves it and says so.
  put(extension, slurp(extension) + "// mine\n");
  r = setup({"install", "pi", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("~/.pi/agent/extensions/brisel.js: not the extension as brisel-setup wrote it"),
            std::string::npos) << r.err;
  r = setup({"uninstall", "pi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("~/.pi/agent/extensions/brisel.js was changed since brisel-setup wrote it: left as it is"),
            std::string::npos) << r.out;
  fs::remove(extension);
  EXPECT_EQ(tree(home()), before);
}

// Pi's places follow $PI_CODING_AGENT_DIR, detection included; install
// makes its missing folders as mkdir -p would, privately.
TEST_F(Setup, PiFollowsItsFolderWhereverItIs) {
  fs::create_directories(home() + "/elsewhere/pi");
  env_["PI_CODING_AGENT_DIR"] = home() + "/elsewhere/pi";
  ProcessResult r = setup({"install", "--bridge", bridge_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("pi: created ~/elsewhere/pi/extensions/brisel.js\npi: created ~/elsewhere/pi/mcp.json\n"),
            std::string::npos) << r.out;

  env_["PI_CODING_AGENT_DIR"] = home() + "/deep/down/pi";
  r = setup({"install", "pi", "--bridge", bridge_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pi: created ~/deep/down/pi/extensions/brisel.js\npi: created ~/deep/down/pi/mcp.json\n"
                   "pi: Pi loads the extension when it starts (in a running Pi: /reload)\n");
  EXPECT_FALSE(fs::exists(home() + "/.pi"));
  for (const char* folder : {"/deep", "/deep/down", "/deep/down/pi", "/deep/down/pi/extensions"}) {
    struct stat info {};
    ASSERT_EQ(::stat((home() + folder).c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_NE(setup({"status", "pi"}).out.find("~/deep/down/pi/extensions/brisel.js"), std::string::npos);
}

// A file install creates where an agent keeps MCP servers (and their
// environments, often tokens) is private; one that exists keeps its mode.
TEST_F(Setup, NewFilesArePrivateAndOldOnesKeepTheirMode) {
  put(home() + "/.codex/config.toml", kCodexToml);
  fs::permissions(home() + "/.codex/config.toml", fs::perms(0644));
  ASSERT_EQ(setup({"install", "claude", "codex", "gemini", "qwen", "--bridge", bridge_}).status, 0);
  for (const char* file : {"/.claude.json", "/.claude/settings.json", "/.gemini/settings.json", "/.qwen/settings.json"}) {
    struct stat info {};
    ASSERT_EQ(::stat((home() + file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  struct stat info {};
  ASSERT_EQ(::stat((home() + "/.codex/config.toml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Another program that writes a file while install edits it keeps its
// change: a write during the slow steps (the new text and the backup
// written and flushed) stops the edit, which writes nothing.
TEST_F(Setup, AWriteDuringTheEditIsNeverLost) {
#ifndef BRISEL_WRITE_ON_SYNC
  GTEST_SKIP() << "needs Linux's dynamic loader";
#else
  // LD_PRELOAD splits at blanks: the shim from a path without them, wherever
  // the checkout is.
  const std::string shim = home() + "/write_on_sync.so";
  fs::copy_file(BRISEL_WRITE_ON_SYNC, shim);
  const std::string settings = home() + "/.claude/settings.json";
  put(settings, kSettings);
  const auto before = tree(home());
  const std::string theirs = "\n// a deny rule of theirs\n";
  // The first fsync ends the new text, the second the backup.
  for (const char* sync : {"1", "2"}) {
    put(settings, kSettings);
    env_["LD_PRELOAD"] = shim;
    env_["BRISEL_WRITE_ON_SYNC"] = std::string(sync) + ":" + settings + ":" + theirs;
    const ProcessResult r = setup({"install", "claude", "--bridge", bridge_});
    EXPECT_EQ(r.status, 1) << sync;
    EXPECT_EQ(r.err, "brisel-setup: ~/.claude/settings.json: changed on disk while brisel-setup was editing it; "
                     "nothing was written, run the command again\n") << sync;
    auto expected = before;
    expected["/.claude/settings.json"] += theirs;
    EXPECT_EQ(tree(home()), expected) << sync << ": their change, and nothing of ours (no backup, no lock file)";
  }
#endif
}

TEST_F(Setup, ClineGetsThePluginAndHookFilesThatStayTheUsersOnceChanged) {
  FakeApp app(home(), {AppScript::Answer::Reply, ""});
  const std::string hooks = home() + "/.cline/hooks/";
  put(hooks + "TaskComplete", "#!/bin/sh\nnotify-send done\n");  // the user's own
  ProcessResult r = setup({"install", "cline", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brisel-setup: ~/.cline/hooks/TaskComplete: not the file brisel-setup writes (changed, or another "
                   "file); nothing was changed: move it away, or leave its event out with --events, then install "
                   "again\n");
  EXPECT_FALSE(fs::exists(home() + "/.cline/plugins"));

  r = setup({"install", "cline", "--bridge", bridge_, "--events", "TaskError,TaskStart"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "cline: created ~/.cline/plugins/brisel.js\n"
            "cline: created ~/.cline/hooks/TaskStart\n"
            "cline: created ~/.cline/hooks/TaskError\n"
            "cline: created ~/.cline/hooks/PreToolUse\n"
            "cline: created ~/.cline/data/settings/cline_mcp_settings.json\n"
            "cline: the notch asks only while Cline's auto-approve is off: \"toolAutoApprove\": false in its "
            "global-settings.json\n");
  r = setup({"status", "cline"});
  EXPECT_EQ(r.out, "Cline (cline)\n"
                   "  hook beforeTool in ~/.cline/plugins/brisel.js -> " + bridge_ + "\n"
                   "  hook TaskStart in ~/.cline/hooks/TaskStart -> " + bridge_ + "\n"
                   "  hook TaskError in ~/.cline/hooks/TaskError -> " + bridge_ + "\n"
                   "  hook PreToolUse (timeout 120 s) in ~/.cline/hooks/PreToolUse -> " + bridge_ + "\n"
                   "  MCP server brisel in ~/.cline/data/settings/cline_mcp_settings.json -> " + bridge_ + "\n");
  // Auto-approve on, Cline's default: the notch would never be asked.
  r = setup({"doctor", "cline", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(marked(r.out, "[warn] "),
            std::vector<std::string>{"cline: Cline's auto-approve is on (its default): it runs every tool without "
                                     "asking, so the notch is never asked"});
  put(home() + "/.cline/data/settings/global-settings.json", R"({"toolAutoApprove": false})");
  r = setup({"doctor", "cline", "--bridge", bridge_});
  EXPECT_EQ(marked(r.out, "[warn] "), std::vector<std::string>{});
  const std::vector<std::string> ok = marked(r.out, "[ok]   ");
  EXPECT_EQ(std::vector<std::string>(ok.end() - 2, ok.end()),
            (std::vector<std::string>{"cline: hooks on PreToolUse, TaskError, TaskStart, beforeTool",
                                      "cline: MCP server brisel in ~/.cline/data/settings/cline_mcp_settings.json runs " +
                                          bridge_}))
      << r.out;

  // Without its plugin the notch would ask to no purpose; a project's hand
  // copy serves, and runs the bridge from PATH; the user's own server entry
  // without a time-out fails brisel_ask at 60 s.
  const std::string plugin = slurp(home() + "/.cline/plugins/brisel.js");
  fs::remove(home() + "/.cline/plugins/brisel.js");
  r = setup({"doctor", "cline", "--bridge", bridge_});
  EXPECT_EQ(marked(r.out, "[warn] "),
            std::vector<std::string>{"cline: no Brisel plugin in ~/.cline/plugins: the notch asks, but its answer "
                                     "never reaches Cline"});
  put(project() + "/.cline/plugins/brisel.js", slurp(std::string(BRISEL_SOURCE_DIR) + "/packaging/cline-plugin/brisel.js"));
  put(home() + "/.cline/data/settings/cline_mcp_settings.json",
      R"({"mcpServers": {"brisel": {"command": ")" + bridge_ + R"(", "args": ["mcp", "cline"]}}})");
  r = setup({"doctor", "cline", "--bridge", bridge_}, "/usr/bin:/bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{
                "cline: hooks in ~/project/.cline/plugins/brisel.js run brisel-bridge from PATH, which has none",
                "cline: MCP tool calls time out after 60 s, before brisel_ask's 60-second wait"}));
  put(home() + "/.cline/plugins/brisel.js", plugin);

  // Fewer events: the hook files of the others go. Changed by the user: install
  // refuses, uninstall leaves it and says so, and never mentions the user's own.
  r = setup({"install", "cline", "--bridge", bridge_, "--events", "TaskError"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(hooks + "TaskStart"));
  std::ofstream(hooks + "TaskError", std::ios::app) << "echo mine\n";
  r = setup({"install", "cline", "--bridge", bridge_, "--events", "TaskError"});
  EXPECT_EQ(r.status, 1);
  r = setup({"uninstall", "cline"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "cline: removed ~/.cline/plugins/brisel.js\n"
            "cline: removed ~/.cline/hooks/PreToolUse\n"
            "cline: removed ~/.cline/data/settings/cline_mcp_settings.json\n"
            "cline: ~/.cline/hooks/TaskError changed since brisel-setup wrote it: left as it is; remove it by hand if "
            "it should go\n");
  EXPECT_EQ(slurp(hooks + "TaskComplete"), "#!/bin/sh\nnotify-send done\n");
  EXPECT_TRUE(fs::exists(hooks + "TaskError"));
}

}  // namespace
}  // namespace brisel::setup
