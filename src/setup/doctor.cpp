#include "setup/doctor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <set>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/stdio.h"
#include "json/json.h"
#include "link/call.h"
#include "link/endpoint.h"
#include "link/platform.h"
#include "setup/editors/editor.h"
#include "setup/machine/child.h"
#include "setup/machine/places.h"
#include "setup/remote/sshd_settings.h"

namespace brisel::setup {

namespace {

enum class Mark { Ok, Warn, Fail, Skip };

/// Prints check lines and remembers whether any failed.
class Report {
 public:
  Report(std::ostream& out, bool color) : out_(out), color_(color) {}

  void line(Mark mark, const std::string& text, const std::string& fix = {}) {
    static const char* const labels[] = {"[ok]  ", "[warn]", "[FAIL]", "[--]  "};
    static const char* const colors[] = {"\033[32m", "\033[33m", "\033[31m", "\033[2m"};
    const int i = static_cast<int>(mark);
    if (color_) out_ << colors[i] << labels[i] << "\033[0m";
    else out_ << labels[i];
    out_ << " " << text << "\n";
    if (!fix.empty()) out_ << "       fix: " << fix << "\n";
    if (mark == Mark::Fail) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  std::ostream& out_;
  bool color_;
  bool failed_ = false;
};

bool executable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void checkBridge(Report& report, const std::string& bridge) {
  if (!executable(bridge)) {
    report.line(Mark::Fail, "bridge: " + bridge + " is missing or not executable",
                "install brisel-bridge there, or name it with --bridge PATH");
    return;
  }
  ChildOptions ping;
  ping.input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  const ChildResult answer = runChild(bridge, {"mcp", "brisel-setup"}, ping);
  const std::optional<Json> response =
      answer.finished ? readObject(answer.output.substr(0, answer.output.find('\n'))) : std::nullopt;
  if (response && response->value("id", 0) == 1 && response->contains("result")) {
    report.line(Mark::Ok, "bridge: " + bridge + " answers");
  } else {
    report.line(Mark::Fail, "bridge: " + bridge + " does not answer an MCP ping",
                "reinstall brisel-bridge; `" + bridge + " --version` should print its version");
  }
}

std::string userName(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid)) return std::string(entry->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

/// How the app's socket reaches this machine: from the app itself, or from
/// the Mac through an SSH forward (wherever the app cannot run, and on a
/// Mac in an SSH session whose listener is sshd).
struct Reach {
  bool sshSession = false;  ///< Run in an SSH session.
  bool forward = false;     ///< The socket here can only be a forward from a Mac.
};

Reach reachOf() {
  Reach reach;
  const char* connection = std::getenv("SSH_CONNECTION");
  reach.sshSession = connection && *connection;
  reach.forward = !appRunsHere();
  return reach;
}

bool isSshd(const std::optional<std::string>& program) {
  return program && program->rfind("sshd", 0) == 0;  // sshd, or OpenSSH 9.8's sshd-session
}

/// The socket's folder must keep other users out: ssh may bind the forward
/// open to everyone (StreamLocalBindMask).
void checkFolder(Report& report, const std::string& folder, const std::string& shown) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return;
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    report.line(Mark::Fail,
                "folder: other users can enter " + shown + " (mode " + mode +
                    "), and reach a forwarded socket in it",
                "chmod 700 '" + folder + "'");
  } else {
    report.line(Mark::Ok, "folder: " + shown + " is yours alone");
  }
}

/// The ssh server's own answers to a dropped connection and a sleeping Mac.
void checkSshServer(Report& report) {
  const std::vector<std::string> config = readSshdConfig();
  if (config.empty()) return;
  const std::string fix =
      "as root: printf 'StreamLocalBindUnlink yes\\nClientAliveInterval 15\\nClientAliveCountMax 3\\n' | "
      "sudo tee /etc/ssh/sshd_config.d/brisel.conf && sudo systemctl reload ssh";
  const std::optional<std::string> unlink = sshdSetting(config, "StreamLocalBindUnlink");
  if (unlink && (*unlink == "yes" || *unlink == "Yes" || *unlink == "YES")) {
    report.line(Mark::Ok, "ssh server: replaces a socket left by a dropped connection (StreamLocalBindUnlink yes)");
  } else {
    report.line(Mark::Warn,
                "ssh server: a socket left by a dropped connection stops the next forward, unless the Mac's ssh "
                "removes it first (brisel-setup remote add makes it do so)",
                fix);
  }
  const std::optional<std::string> alive = sshdSetting(config, "ClientAliveInterval");
  if (!alive || *alive == "0") {
    report.line(Mark::Warn,
                "ssh server: a connection whose Mac sleeps stays open, and its forward takes questions nobody "
                "answers (no ClientAliveInterval)",
                fix);
  }
}

void checkApp(Report& report, const DoctorOptions& options, const Places& places) {
  const std::string path = socketPath(places.home);
  const std::string shown = shortPath(path, places.home);
  if (path.size() > kMaxSocketPathBytes) {
    report.line(Mark::Fail,
                "socket path: " + path + " has " + std::to_string(path.size()) + " bytes, more than " +
                    std::to_string(kMaxSocketPathBytes),
                "use a home directory with a shorter path");
    return;
  }
  report.line(Mark::Ok, "socket path: " + shown + " (" + std::to_string(path.size()) + " of " +
                            std::to_string(kMaxSocketPathBytes) + " bytes)");
  const Reach reach = reachOf();
  const bool maybeForward = reach.forward || reach.sshSession;
  const std::string folder = path.substr(0, path.rfind('/'));
  if (maybeForward) {
    checkFolder(report, folder, shortPath(folder, places.home));
    if (reach.sshSession) checkSshServer(report);
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (maybeForward) {
      report.line(Mark::Fail, "app: nothing at " + shown + ": no forward from the Mac reaches this machine",
                  "on the Mac: brisel-setup remote add <this host>, then reconnect; if it is added, this ssh server "
                  "refuses socket forwards (AllowStreamLocalForwarding, AllowTcpForwarding or DisableForwarding in "
                  "/etc/ssh/sshd_config, restrict or no-port-forwarding in ~/.ssh/authorized_keys)");
    } else {
      report.line(Mark::Fail, "app: nothing at " + shown + ": Brisel is not running", "start Brisel");
    }
    return;
  }
  const int fd = connectUnix(path);
  if (fd < 0) {
    const int error = errno;
    const std::string what = "app: nothing listens on " + shown + " (" + std::strerror(error) + "): ";
    const std::string left = maybeForward ? "the forward from the Mac ended, and its socket stayed"
                                          : "a stale socket file left by an app that stopped";
    // Only a socket that refuses is removed: one that accepts is someone's.
    // Where the app runs (a Mac) the socket is the app's, which replaces
    // it; there a full listen queue refuses too.
    if (options.fix && !appRunsHere() && error == ECONNREFUSED && S_ISSOCK(info.st_mode) &&
        ::unlink(path.c_str()) == 0) {
      report.line(Mark::Ok, "app: removed " + shown + ", " + left,
                  maybeForward ? "reconnect from the Mac (ssh <this host>) to forward it again" : "start Brisel");
      return;
    }
    report.line(Mark::Fail, what + left,
                maybeForward ? "brisel-setup doctor --fix removes it; then reconnect from the Mac (ssh <this host>)"
                             : "start Brisel; it replaces the stale file");
    return;
  }
  const std::optional<uid_t> peer = peerUid(fd);
  const std::optional<std::string> program = peerProgram(fd);
  ::close(fd);
  if (!peer || *peer != ::geteuid()) {
    report.line(Mark::Fail,
                "app: the listener on " + shown + " runs as " + (peer ? userName(*peer) : "an unknown user") +
                    ", not as you (" + userName(::geteuid()) +
                    "); the bridge sends nothing to another user's process",
                "quit that process and start Brisel as yourself");
    return;
  }
  // Whatever else listens (the app on a Mac, a stand-in elsewhere) answers
  // for itself.
  const bool forwarded = isSshd(program) || (reach.forward && !program);
  if (options.fix) report.line(Mark::Ok, "app: " + shown + " accepts connections: left as it is");
  if (forwarded) {
    report.line(Mark::Ok, "app: a forward from the Mac (" + program.value_or("ssh") + ", as you) listens on " +
                              shown + ": the notch is reached through SSH");
  } else {
    report.line(Mark::Ok, "app: Brisel listens on " + shown + " as you");
  }
  if (options.notify) {
    const Json payload = {{"tool", "brisel_notify"},
                          {"arguments", {{"title", "Brisel funziona"},
                                         {"message", "Avviso di prova di brisel-setup doctor"}}},
                          {"agent", "brisel-setup"}};
    if (!callBrisel(payload, false).sent) {
      report.line(Mark::Fail, "test alert: could not be sent", "start Brisel and run doctor again");
    } else if (forwarded) {
      report.line(Mark::Ok, "test alert handed to the forward: it shows in the notch if Brisel runs on the Mac");
    } else {
      report.line(Mark::Ok, "test alert sent: it should show in the notch now");
    }
  }
}

void checkAgent(Report& report, const Agent& agent, const AgentState& state, bool editorWired) {
  const std::string name = agent.name() + ": ";
  // The fix keeps what the user chose for the agent (install --ask).
  const std::string install = "brisel-setup install " + agent.name() + (state.asks == true ? " --ask" : "");
  for (const std::string& problem : state.unreadable) {
    report.line(Mark::Fail, name + problem, "fix the file by hand; the agent cannot read it either");
  }
  if (agent.isEditor()) {  // its agents, through brisel-acp
    for (const auto& [what, fix] : state.failures) report.line(Mark::Fail, what, fix);
    for (const auto& [what, fix] : state.warnings) report.line(Mark::Warn, name + what, fix);
    if (state.notes.empty()) {
      report.line(Mark::Skip, name + "not wired", install);
    } else if (state.failures.empty()) {
      report.line(Mark::Ok, name + std::to_string(state.notes.size()) + " agent(s) through brisel-acp");
    }
    return;
  }
  if (state.hooks.empty() && !state.server) {
    report.line(Mark::Skip, name + "not wired", install);
    return;
  }

  // Hooks: where, to what, with room for the wait.
  // Plugins, and hand-written hooks without a folder, find the bridge on PATH.
  const bool bridgeOnPath = findOnPath("brisel-bridge").has_value();
  std::map<std::string, std::vector<const WiredHook*>> byEvent;
  std::set<std::string> notOnPath;  // sources already reported
  bool asks = false;
  for (const WiredHook& hook : state.hooks) {
    byEvent[hook.event].push_back(&hook);
    asks = asks || hook.event == agent.askEvent();
    const bool fromPath = hook.bridge.find('/') == std::string::npos;
    if (fromPath && !bridgeOnPath && notOnPath.insert(hook.source).second) {
      report.line(Mark::Fail, name + "hooks in " + hook.source + " run " + hook.bridge + " from PATH, which has none",
                  "install brisel-bridge (Homebrew, the Debian package) or put the folder that holds it on PATH");
    }
    if (!fromPath && !executable(hook.bridge)) {
      report.line(Mark::Fail, name + hook.event + " hook in " + hook.source + " runs " + hook.bridge +
                                  ", which is missing or not executable",
                  install);
    }
    if (hook.event == agent.askEvent() && hook.timeout && *hook.timeout <= kBridgeWait) {
      report.line(Mark::Fail,
                  name + hook.event + " hook in " + hook.source + " times out after " +
                      std::to_string(*hook.timeout) + " s, before the bridge's " +
                      std::to_string(kBridgeWait) + "-second wait for the user",
                  install + " (it sets " + std::to_string(kAskHookTimeout) + " s)");
    }
  }
  if (!state.hooks.empty()) {
    std::string events;
    for (const auto& [event, hooks] : byEvent) events += (events.empty() ? "" : ", ") + event;
    report.line(Mark::Ok, name + "hooks on " + events);
  }
  if (!asks && !agent.askEvent().empty()) {
    report.line(Mark::Warn, name + "no " + agent.askEvent() + " hook: the notch will not ask for permissions",
                install);
  }
  // Wired both ways: its hooks here, and an editor's entry through brisel-acp.
  if (editorWired && !state.hooks.empty() && !agent.acpCommand().empty()) {
    report.line(Mark::Ok, name + "also in an editor through brisel-acp: there the relay asks and reports each "
                                 "turn's end, once, and these hooks stand back");
  }
  // Events wired in more than one place, one line for each set of places
  // (a plugin and a hand install typically double every event).
  std::map<std::string, std::vector<std::string>> repeated;
  std::set<std::string> byPlugin;  // the sets of places that include our plugin or extension
  for (const auto& [event, hooks] : byEvent) {
    if (hooks.size() < 2) continue;
    std::string where;
    bool plugin = false;
    for (const WiredHook* hook : hooks) {
      where += (where.empty() ? "" : ", ") + hook->source;
      plugin = plugin || std::find(state.plugins.begin(), state.plugins.end(), hook->source) != state.plugins.end();
    }
    repeated[where].push_back(event);
    if (plugin) byPlugin.insert(where);
  }
  for (const auto& [where, events] : repeated) {
    std::string list;
    for (const std::string& event : events) list += (list.empty() ? "" : ", ") + event;
    const bool asking = std::find(events.begin(), events.end(), agent.askEvent()) != events.end();
    report.line(Mark::Fail,
                name + list + (events.size() > 1 ? " are" : " is") + " wired in " + where + ": the app would get " +
                    (events.size() > 1 ? "each of them" : asking ? "every question" : "every event") +
                    " more than once",
                byPlugin.count(where)
                    ? "keep one: brisel-setup uninstall " + agent.name() +
                          " removes what it wrote and leaves " + state.plugins.front() + ", or remove it in " + agent.title()
                    : "keep one: remove the others by hand, or run brisel-setup uninstall " + agent.name() +
                          " if a project wires it");
  }
  for (const auto& [problem, fix] : state.warnings) report.line(Mark::Warn, name + problem, fix);
  for (const auto& [event, reviewed] : state.reviews) {
    if (!reviewed) {
      report.line(Mark::Fail, name + event + " hook not reviewed yet: Codex skips it until you trust it",
                  "open Codex, type /hooks and trust the brisel-bridge hooks");
    }
  }

  // The MCP server: by hand, by our plugin, or both.
  std::string plugins;
  for (const std::string& id : state.plugins) plugins += (plugins.empty() ? "" : ", ") + id;
  if (!plugins.empty() && !state.server) {
    if (bridgeOnPath) {
      report.line(Mark::Ok, name + "MCP server brisel from " + plugins + " runs brisel-bridge from PATH");
    } else {
      report.line(Mark::Fail, name + "MCP server brisel from " + plugins + " runs brisel-bridge from PATH, which has none",
                  "install brisel-bridge (Homebrew, the Debian package) or put the folder that holds it on PATH");
    }
  }
  if (!plugins.empty() && state.server) {
    report.line(Mark::Warn,
                name + "MCP server brisel registered in " + state.server->source + " and by " + plugins +
                    ": one of them is left out or its tools are offered twice",
                "keep one: brisel-setup uninstall " + agent.name() +
                    " removes what it wrote and leaves " + state.plugins.front() + ", or remove it in " + agent.title());
  }
  if (plugins.empty() && !state.server) {
    report.line(Mark::Warn, name + "MCP server brisel not registered", install);
  } else if (state.server) {
    const WiredServer& server = *state.server;
    if (!executable(server.command)) {
      report.line(Mark::Fail, name + "MCP server in " + server.source + " runs " + server.command +
                                  ", which is missing or not executable",
                  install);
    } else {
      report.line(Mark::Ok, name + "MCP server brisel in " + server.source + " runs " + server.command);
    }
    const std::optional<int64_t> timeout = server.toolTimeout ? server.toolTimeout : agent.defaultToolTimeout();
    if (timeout && *timeout <= kAskToolWait) {
      report.line(Mark::Fail,
                  name + "MCP tool calls time out after " + std::to_string(*timeout) + " s, before brisel_ask's " +
                      std::to_string(kAskToolWait) + "-second wait",
                  install);
    }
  }
  if (state.toolsAllowed && !*state.toolsAllowed) {
    // install allows the tools of the server it registers; the plugin's are
    // allowed by the user.
    std::string pluginTools;
    bool ours = false;
    for (const std::string& tool : state.toolsToAllow) {
      if (tool.rfind("mcp__plugin_", 0) == 0) pluginTools += (pluginTools.empty() ? "" : ", ") + tool;
      else ours = true;
    }
    report.line(Mark::Warn, name + "brisel_notify and brisel_ask ask for permission each time",
                ours ? install
                     : "add " + pluginTools + " to \"permissions\".\"allow\" in ~/.claude/settings.json");
  }
}

}  // namespace

int doctor(const Places& places, const DoctorOptions& options, std::ostream& out) {
  Report report(out, options.color);
  checkBridge(report, options.bridge);
  checkApp(report, options, places);
  // Whether an editor runs agents through brisel-acp here.
  bool editorWired = false;
  for (const Agent* editor : allEditors()) editorWired = editorWired || !editor->inspect(places).notes.empty();
  // Unless agents are named, one line for those neither found nor wired.
  std::string absent;
  for (const Agent* agent : options.agents.empty() ? agentsAndEditors() : options.agents) {
    const AgentState state = agent->inspect(places);
    if (options.agents.empty() && nothingWired(state) && !onThisMachine(*agent, places)) {
      absent += (absent.empty() ? "" : ", ") + agent->name();
      continue;
    }
    checkAgent(report, *agent, state, editorWired);
  }
  if (!absent.empty()) report.line(Mark::Skip, "not on this machine: " + absent);
  return report.failed() ? 1 : 0;
}

}  // namespace brisel::setup
