// brisel-setup doctor as a user runs it, on a temporary HOME: why the app
// cannot be reached, each agent's wiring, and what the rest of the machine
// has.
#include "setup/editors/editor.h"
#include "setup_fixture.h"

namespace brisel::setup {
namespace {

/// The doctor's tests run brisel-setup as the others do.
class Doctor : public Setup {};

TEST_F(Doctor, SaysWhyTheAppCannotBeReached) {
  const std::string shown = "~/Library/Application Support/Brisel/agents.sock";
  {
    const ProcessResult r = setup({"doctor", "--bridge", bridge_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(marked(r.out, "[ok]   ")[0], "bridge: " + bridge_ + " answers");
    // Where the app cannot run, only a forward from a Mac can bring it.
    EXPECT_EQ(marked(r.out, "[FAIL] "),
              std::vector<std::string>{"app: nothing at " + shown +
                                       (appRunsHere() ? ": Brisel is not running"
                                                      : ": no forward from the Mac reaches this machine")});
    EXPECT_NE(r.out.find(appRunsHere() ? "       fix: start Brisel\n" : "       fix: on the Mac: brisel-setup remote add"),
              std::string::npos) << r.out;
    // No agent here: one line names them all, and it is no failure.
    std::string names;
    for (const Agent* agent : agentsAndEditors()) names += (names.empty() ? "" : ", ") + agent->name();
    EXPECT_EQ(marked(r.out, "[--]   "), std::vector<std::string>{"not on this machine: " + names});
  }
  {
    { FakeApp stopped(home(), {AppScript::Answer::Reply, ""}); }
    // A socket file that outlived its app.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath(home());
    std::memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    const ProcessResult r = setup({"doctor", "--bridge", bridge_});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(marked(r.out, "[FAIL] ").size(), 1u);
    EXPECT_NE(marked(r.out, "[FAIL] ")[0].find(appRunsHere() ? "a stale socket file left by an app that stopped"
                                                             : "the forward from the Mac ended"),
              std::string::npos) << r.out;
    // --fix removes a socket nobody listens on, and says so.
    const ProcessResult fixed = setup({"doctor", "--fix", "--bridge", bridge_});
    EXPECT_NE(fixed.out.find("[ok]   app: removed " + shown), std::string::npos) << fixed.out;
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
  {
    FakeApp app(home(), {AppScript::Answer::Reply, ""});
    const ProcessResult r = setup({"doctor", "--bridge", bridge_, "--notify", "--fix"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[ok]   app: " + shown + " accepts connections: left as it is\n"), std::string::npos) << r.out;
    EXPECT_EQ(marked(r.out, "[FAIL] ").size(), 0u);
    EXPECT_NE(r.out.find("[ok]   app: Brisel listens on " + shown + " as you\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[ok]   test alert sent"), std::string::npos) << r.out;
    // Doctor's connection test (nothing sent) and the alert: each connection
    // has its own thread in the app, so they may be logged in either order.
    std::vector<std::string> got = app.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], R"({"source":"mcp","wait":false,"payload":{"agent":"brisel-setup","arguments":)"
                      R"({"message":"Avviso di prova di brisel-setup doctor","title":"Brisel funziona"},)"
                      R"("tool":"brisel_notify"}})");
  }
  const ProcessResult missing = setup({"doctor", "--bridge", home() + "/nowhere/brisel-bridge"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("[FAIL] bridge: " + home() + "/nowhere/brisel-bridge is missing"), std::string::npos);
}

TEST_F(Doctor, FindsAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  { FakeApp makeDirs(home(), {AppScript::Answer::Reply, ""}); }
  const std::string path = socketPath(home());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    bt::listenAsNobody(path);
    (void)!::write(ready[1], "r", 1);
    ::sleep(20);
    ::_exit(0);
  }
  ::close(ready[1]);
  char listening = 0;
  ASSERT_EQ(::read(ready[0], &listening, 1), 1);
  const ProcessResult r = setup({"doctor", "--bridge", bridge_});
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> failed = marked(r.out, "[FAIL] ");
  ASSERT_EQ(failed.size(), 1u) << r.out;
  EXPECT_NE(failed[0].find("runs as nobody (uid 65534), not as you"), std::string::npos) << failed[0];
}

// On a machine with one agent, doctor and status show that agent in full
// and one line for the rest; an agent found but not wired gets its fix;
// agents named are shown in full, found or not.
TEST_F(Doctor, ShowsTheAgentsOnThisMachineAndOneLineForTheRest) {
  ASSERT_EQ(setup({"install", "qwen", "--bridge", bridge_}).status, 0);
  fs::create_directories(home() + "/.factory");  // Droid found, not wired
  std::string rest;
  for (const Agent* agent : agentsAndEditors()) {
    if (agent->name() != "qwen" && agent->name() != "droid") rest += (rest.empty() ? "" : ", ") + agent->name();
  }
  const ProcessResult d = setup({"doctor", "--bridge", bridge_});
  EXPECT_EQ(marked(d.out, "[--]   "), (std::vector<std::string>{"droid: not wired", "not on this machine: " + rest}))
      << d.out;
  EXPECT_NE(d.out.find("[--]   droid: not wired\n       fix: brisel-setup install droid\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("[ok]   qwen: "), std::string::npos) << d.out;
  const ProcessResult s = setup({"status"});
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.out.find("Qwen Code (qwen)\n  hook PermissionRequest"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Droid (droid)\n  hooks: none\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("\nnot on this machine: " + rest + "\n"), std::string::npos) << s.out;
  // Named: in full, found or not.
  const ProcessResult named = setup({"doctor", "claude", "--bridge", bridge_});
  EXPECT_EQ(marked(named.out, "[--]   "), std::vector<std::string>{"claude: not wired"}) << named.out;
  EXPECT_NE(setup({"status", "claude"}).out.find("Claude Code (claude)\n  hooks: none\n"), std::string::npos);
}

// Cline's saved auto-approve is read where the bridge reads it, also from
// $CLINE_GLOBAL_SETTINGS_PATH.
TEST_F(Doctor, ReadsClinesSettingsWhereTheBridgeDoes) {
  ASSERT_EQ(setup({"install", "cline", "--bridge", bridge_}).status, 0);
  const std::string elsewhere = home() + "/elsewhere/global-settings.json";
  put(elsewhere, R"({"toolAutoApprove": false})");
  put(home() + "/.cline/data/settings/global-settings.json", R"({"toolAutoApprove": true})");
  const std::string warning = "cline: Cline's auto-approve is on";
  ProcessOptions o;
  o.args = {"doctor", "cline", "--bridge", bridge_};
  o.env = {{"HOME", home()}, {"NO_COLOR", "1"}, {"PATH", "/usr/bin:/bin"}, {"CLINE_DIR", std::nullopt},
           {"CLINE_DATA_DIR", std::nullopt}, {"CLINE_GLOBAL_SETTINGS_PATH", elsewhere}};
  o.cwd = project();
  ProcessResult r = bt::runProgram(bt::setupPath(), o);
  EXPECT_EQ(r.out.find(warning), std::string::npos) << r.out;
  o.env["CLINE_GLOBAL_SETTINGS_PATH"] = std::nullopt;
  r = bt::runProgram(bt::setupPath(), o);
  EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
  // The bridge, run as Cline's hook file runs it, asks by the same file.
  FakeApp app(home(), {AppScript::Answer::Reply, AppScript::replyLine("allow")});
  ProcessOptions hook;
  hook.args = {"cline", "PreToolUse"};
  hook.input = R"({"taskId":"t1","tool_call":{"id":"c1","name":"run_commands","input":{}}})";
  hook.env = {{"HOME", home()}, {"CLINE_DIR", std::nullopt}, {"CLINE_DATA_DIR", std::nullopt},
              {"CLINE_GLOBAL_SETTINGS_PATH", elsewhere}};
  EXPECT_EQ(bt::runBridge(hook).out, "");
  const std::vector<std::string> got = app.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(R"("wait":true)"), std::string::npos) << got[0];
}

TEST_F(Doctor, ChecksEachAgentsWiring) {
  FakeApp app(home(), {AppScript::Answer::Reply, ""});
  ASSERT_EQ(setup({"install", "claude", "codex", "antigravity", "gemini", "copilot", "qwen", "--bridge", bridge_}).status, 0);
  ProcessResult r = setup({"doctor", "--bridge", bridge_});
  // Codex has not reviewed its new hooks yet: one line per hook.
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{
                "codex: PermissionRequest hook not reviewed yet: Codex skips it until you trust it",
                "codex: SessionStart hook not reviewed yet: Codex skips it until you trust it",
                "codex: UserPromptSubmit hook not reviewed yet: Codex skips it until you trust it",
                "codex: Stop hook not reviewed yet: Codex skips it until you trust it"}));
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> warned = marked(r.out, "[warn] ");
  EXPECT_NE(std::find(warned.begin(), warned.end(),
                      "qwen: approval mode auto: Qwen Code's classifier may approve a tool before the notch is asked"),
            warned.end())
      << r.out;

  // Reviewed in Codex; a project that wires Stop again; a short time-out.
  const std::string hooks = home() + "/.codex/hooks.json";
  std::ofstream(home() + "/.codex/config.toml", std::ios::app)
      << "\n[hooks.state.\"" << hooks << ":permission_request:0:0\"]\ntrusted_hash = \"sha256:1\"\n"
      << "[hooks.state.\"" << hooks << ":session_start:0:0\"]\ntrusted_hash = \"sha256:2\"\n"
      << "[hooks.state.\"" << hooks << ":user_prompt_submit:0:0\"]\ntrusted_hash = \"sha256:3\"\n"
      << "[hooks.state.\"" << hooks << ":stop:0:0\"]\ntrusted_hash = \"sha256:4\"\n";
  put(project() + "/.claude/settings.json",
      R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "brisel-bridge claude Stop"}]}]}})");
  put(home() + "/.gemini/config/hooks.json",
      R"({"brisel": {"PreToolUse": [{"hooks": [{"type": "command", "command": "/usr/bin/brisel-bridge antigravity PreToolUse", "timeout": 30}]}]}})");
  // Gemini CLI's tool time-out and Copilot CLI's hook time-out cut short,
  // and Qwen Code's extension installed beside the hand install.
  Document gemini = Document::parse(slurp(home() + "/.gemini/settings.json"));
  gemini["mcpServers"]["brisel"]["timeout"] = 30000;
  gemini["security"]["folderTrust"]["enabled"] = true;
  put(home() + "/.gemini/settings.json", gemini.dump());
  Document copilot = Document::parse(slurp(home() + "/.copilot/settings.json"));
  copilot["hooks"]["permissionRequest"][0]["timeoutSec"] = 30;
  put(home() + "/.copilot/settings.json", copilot.dump());
  fs::create_directories(home() + "/.qwen/extensions");
  fs::copy(std::string(BRISEL_SOURCE_DIR) + "/packaging/qwen-extension", home() + "/.qwen/extensions/brisel",
           fs::copy_options::recursive);
  put(home() + "/.qwen/extensions/extension-enablement.json", "{}");
  r = setup({"doctor", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{
                "claude: hooks in ~/project/.claude/settings.json run brisel-bridge from PATH, which has none",
                "claude: Stop is wired in ~/.claude/settings.json, ~/project/.claude/settings.json: "
                "the app would get every event more than once",
                "antigravity: PreToolUse hook in ~/.gemini/config/hooks.json runs /usr/bin/brisel-bridge, "
                "which is missing or not executable",
                "antigravity: PreToolUse hook in ~/.gemini/config/hooks.json times out after 30 s, before the "
                "bridge's 45-second wait for the user",
                "gemini: MCP tool calls time out after 30 s, before brisel_ask's 60-second wait",
                "copilot: permissionRequest hook in ~/.copilot/settings.json times out after 30 s, before the "
                "bridge's 45-second wait for the user",
                "qwen: hooks in extension brisel run brisel-bridge from PATH, which has none",
                "qwen: Notification, PermissionRequest, SessionEnd, SessionStart, Stop, UserPromptSubmit are wired in "
                "~/.qwen/settings.json, extension brisel: the app would get each of them more than once"}));
  const std::string untrusted =
      "gemini: folder trust is on and ~/project is not trusted yet: Gemini CLI connects to no MCP server there, "
      "brisel included";
  warned = marked(r.out, "[warn] ");
  EXPECT_NE(std::find(warned.begin(), warned.end(), untrusted), warned.end()) << r.out;
  put(home() + "/.gemini/trustedFolders.json", R"({"/elsewhere": "TRUST_FOLDER", ")" + project() + R"(/x": "TRUST_PARENT"})");
  warned = marked(setup({"doctor", "--bridge", bridge_, "gemini"}).out, "[warn] ");
  EXPECT_EQ(std::find(warned.begin(), warned.end(), untrusted), warned.end());

  // Doctor takes agents as install does.
  r = setup({"doctor", "--bridge", bridge_, "copilot"});
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{"copilot: permissionRequest hook in ~/.copilot/settings.json times out after "
                                      "30 s, before the bridge's 45-second wait for the user"}));
}

TEST_F(Doctor, SeesOurPluginsAndWhatTheyDoubleWithAHandInstall) {
  FakeApp app(home(), {AppScript::Answer::Reply, ""});
  put(home() + "/.claude/settings.json", R"({"enabledPlugins": {"brisel@brisel": true, "other@x": true}})");
  put(home() + "/.codex/config.toml", "[plugins.\"brisel@brisel\"]\nenabled = true\n");
  const std::string withBridge = fs::path(bridge_).parent_path().string() + ":/usr/bin:/bin";

  // The plugins alone, brisel-bridge on PATH: wired; Claude Code's plugin
  // tools are allowed by the user, not by install.
  ProcessResult r = setup({"doctor", "--bridge", bridge_}, withBridge);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(marked(r.out, "[FAIL] "), std::vector<std::string>{});
  const std::vector<std::string> ok = marked(r.out, "[ok]   ");
  for (const std::string want :
       {"claude: hooks on Notification, PermissionRequest, SessionEnd, SessionStart, Stop, UserPromptSubmit",
        "claude: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH",
        "codex: hooks on PermissionRequest, SessionStart, Stop, UserPromptSubmit",
        "codex: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH"}) {
    EXPECT_NE(std::find(ok.begin(), ok.end(), want), ok.end()) << want << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("[warn] claude: brisel_notify and brisel_ask ask for permission each time\n"
                       "       fix: add mcp__plugin_brisel_brisel__brisel_notify, "
                       "mcp__plugin_brisel_brisel__brisel_ask to \"permissions\".\"allow\" in "
                       "~/.claude/settings.json\n"),
            std::string::npos)
      << r.out;

  // Without brisel-bridge on PATH nothing the plugins wire can run.
  r = setup({"doctor", "--bridge", bridge_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(marked(r.out, "[FAIL] "),
            (std::vector<std::string>{
                "claude: hooks in plugin brisel@brisel run brisel-bridge from PATH, which has none",
                "claude: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH, which has none",
                "codex: hooks in plugin brisel@brisel run brisel-bridge from PATH, which has none",
                "codex: MCP server brisel from plugin brisel@brisel runs brisel-bridge from PATH, which has none"}));

  // A hand install on top doubles every event: install warns, doctor
  // reports one line for each agent.
  r = setup({"install", "claude", "codex", "--bridge", bridge_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "brisel-setup: warning: claude: the plugin brisel@brisel wires Claude Code too, so the app would get "
            "every event twice: keep one (brisel-setup uninstall claude, or remove the plugin)\n"
            "brisel-setup: warning: codex: the plugin brisel@brisel wires Codex too, so the app would get every "
            "event twice: keep one (brisel-setup uninstall codex, or remove the plugin)\n");
  r = setup({"doctor", "--bridge", bridge_}, withBridge);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> failed = marked(r.out, "[FAIL] ");
  ASSERT_GE(failed.size(), 2u) << r.out;
  EXPECT_EQ(failed[0],
            "claude: Notification, PermissionRequest, SessionEnd, SessionStart, Stop, UserPromptSubmit are wired "
            "in ~/.claude/settings.json, plugin brisel@brisel: the app would get each of them more than once");
  EXPECT_EQ(failed[1],
            "codex: PermissionRequest, SessionStart, Stop, UserPromptSubmit are wired in ~/.codex/hooks.json, "
            "plugin brisel@brisel: the app would get each of them more than once");
  EXPECT_EQ(marked(r.out, "[warn] "),
            (std::vector<std::string>{
                "claude: MCP server brisel registered in ~/.claude.json and by plugin brisel@brisel: one of them "
                "is left out or its tools are offered twice",
                "claude: brisel_notify and brisel_ask ask for permission each time",
                "codex: MCP server brisel registered in ~/.codex/config.toml and by plugin brisel@brisel: one of "
                "them is left out or its tools are offered twice"}));

  // Uninstall takes back its own wiring and leaves the plugins enabled.
  ASSERT_EQ(setup({"uninstall", "claude", "codex"}).status, 0);
  EXPECT_EQ(readDocument(readConfig(home() + "/.claude/settings.json", home())),
            Document::parse(R"({"enabledPlugins": {"brisel@brisel": true, "other@x": true}})"));
  EXPECT_EQ(slurp(home() + "/.codex/config.toml"), "[plugins.\"brisel@brisel\"]\nenabled = true\n");
}

// OpenCode and Kilo take a plugin file, which install owns whole: written
// with the bridge's path, left alone once the user changes it; doctor reads
// the copies and the configurations around it.

}  // namespace
}  // namespace brisel::setup
