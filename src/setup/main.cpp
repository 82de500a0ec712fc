// The brisel-setup entry point: wires brisel-bridge into the agents (those
// of agents/, in their table's order), undoes it, shows it, diagnoses a
// dark notch, and wires the SSH forward that brings the notch to agents on
// another machine.
// Errors go to standard error with exit status 1; usage errors give 2.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "setup/commands.h"
#include "setup/doctor.h"
#include "setup/editors/editor.h"
#include "setup/machine/places.h"
#include "setup/remote/remote.h"

namespace {

using namespace brisel::setup;

std::vector<std::string> agentNames() {
  std::vector<std::string> names;
  for (const Agent* agent : agentsAndEditors()) names.push_back(agent->name());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::string titles, editors;
  for (const Agent* agent : allAgents()) titles += (titles.empty() ? "" : ", ") + agent->title();
  for (const Agent* editor : allEditors()) editors += (editors.empty() ? "" : ", ") + editor->title();
  CLI::App app{"Wires brisel-bridge into the AI coding agents (" + titles + ") and, through brisel-acp, into " +
                   "the editors' agents (" + editors + "), and finds out why the notch stays dark.",
               "brisel-setup"};
  app.set_version_flag("--version", std::string("brisel-setup ") + BRISEL_VERSION);
  app.require_subcommand(1);

  std::vector<std::string> agents;
  std::string bridge;
  std::string events;
  bool dryRun = false;
  bool notify = false;
  std::string names;
  for (const std::string& name : agentNames()) names += (names.empty() ? "" : ", ") + name;
  const std::string installHelp = names + "; none means those found on this machine";
  const std::string agentHelp = names + "; none means all of them";

  CLI::App* installCmd = app.add_subcommand("install", "Wire the bridge's hooks and MCP server into the agents");
  installCmd->add_option("agents", agents, installHelp)->check(CLI::IsMember(agentNames()));
  installCmd->add_option("--bridge", bridge, "The brisel-bridge to wire (default: the one beside brisel-setup)");
  installCmd->add_option("--events", events,
                         "Comma-separated events to forward besides the permission request "
                         "(default: each agent's own set; see the manual)");
  installCmd->add_flag("--dry-run", dryRun, "Print a diff of each file that would change; change nothing");
  bool ask = false;
  std::string askers;
  for (const Agent* agent : allAgents()) {
    if (agent->takesAsk()) askers += (askers.empty() ? "" : ", ") + agent->name();
  }
  CLI::Option* askFlag =
      installCmd->add_flag("--ask", ask,
                           "Have the notch ask before a tool changes anything, for an agent that never asks itself (" +
                               askers + "); it stays so until --tell");
  bool tell = false;
  installCmd
      ->add_flag("--tell", tell,
                 "Have the notch only told again, for an agent that --ask had it ask (" + askers +
                     "); with neither, install keeps what the agent has")
      ->excludes(askFlag);

  CLI::App* uninstallCmd = app.add_subcommand("uninstall", "Remove exactly what install added");
  uninstallCmd->add_option("agents", agents, agentHelp)->check(CLI::IsMember(agentNames()));
  uninstallCmd->add_option("--bridge", bridge,
                           "Accepted as install takes it; uninstall removes the entries of any bridge");
  uninstallCmd->add_flag("--dry-run", dryRun, "Print a diff of each file that would change; change nothing");

  CLI::App* statusCmd =
      app.add_subcommand("status", "Show, per agent, which hooks and MCP server are wired, and to which bridge");
  statusCmd->add_option("agents", agents, agentHelp)->check(CLI::IsMember(agentNames()));

  CLI::App* doctorCmd = app.add_subcommand("doctor", "Check everything the notch needs, with a fix for each failure");
  doctorCmd->add_option("agents", agents, agentHelp)->check(CLI::IsMember(agentNames()));
  doctorCmd->add_option("--bridge", bridge, "The brisel-bridge to check (default: the one beside brisel-setup)");
  doctorCmd->add_flag("--notify", notify, "Also send a real test alert to the app");
  bool fix = false;
  doctorCmd->add_flag("--fix", fix, "Remove the app's socket file when nothing listens on it (one that accepts is kept)");

  CLI::App* remoteCmd = app.add_subcommand(
      "remote", "On the Mac: the notch for agents on another machine, through an SSH forward");
  remoteCmd->require_subcommand(0, 1);
  std::string target;
  bool noClean = false;
  CLI::App* remoteAddCmd =
      remoteCmd->add_subcommand("add", "Make HOST's folder for the app's socket and forward it in ~/.ssh/config");
  remoteAddCmd->add_option("host", target, "The host or ~/.ssh/config alias, as given to ssh ([USER@]HOST)")
      ->required();
  remoteAddCmd->add_flag("--no-clean", noClean,
                         "No clean step before each connection (the server replaces stale sockets itself)");
  remoteAddCmd->add_flag("--dry-run", dryRun, "Print a diff of ~/.ssh/config; change nothing");
  CLI::App* remoteRemoveCmd = remoteCmd->add_subcommand("remove", "Take HOST's block out of ~/.ssh/config");
  remoteRemoveCmd->add_option("host", target, "The host as given to remote add")->required();
  remoteRemoveCmd->add_flag("--dry-run", dryRun, "Print a diff of ~/.ssh/config; change nothing");
  remoteCmd->add_subcommand("status", "List the hosts wired in ~/.ssh/config (the default)");
  // Run by ssh before each connection, and by launchd for each forwarded
  // connection: not for people.
  CLI::App* remoteCleanCmd = remoteCmd->add_subcommand("clean", "")->group("");
  remoteCleanCmd->add_option("host", target)->required();
  remoteCmd->add_subcommand("relay", "")->group("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  // Quiet, whatever happens: the clean step runs inside the user's own
  // ssh, the relay with the forwarded connection as its standard streams.
  if (remoteCleanCmd->parsed()) return remoteClean(target);
  if (remoteCmd->got_subcommand("relay")) return remoteRelay();

  Places places;
  try {
    places = currentPlaces();
    if (bridge.empty()) bridge = bridgeBeside(argv[0]);
    bridge = absolutePath(bridge);
  } catch (const SetupError& e) {
    std::cerr << "brisel-setup: " << e.what() << "\n";
    return 1;
  }

  if (app.got_subcommand("remote")) {
    RemoteRequest remote;
    remote.target = target;
    remote.setup = absolutePath(selfPath(argv[0]));
    remote.clean = !noClean;
    remote.dryRun = dryRun;
    if (remoteAddCmd->parsed()) return remoteAdd(places, remote, std::cout, std::cerr);
    if (remoteRemoveCmd->parsed()) return remoteRemove(places, remote, std::cout, std::cerr);
    return remoteStatus(places, std::cout, std::cerr);
  }

  std::vector<const Agent*> named;
  for (const std::string& name : agents) named.push_back(findAgentOrEditor(name));
  if (app.got_subcommand("status")) return status(places, named, std::cout, std::cerr);
  if (app.got_subcommand("doctor")) {
    DoctorOptions options;
    options.agents = named;
    options.bridge = bridge;
    options.notify = notify;
    options.fix = fix;
    const char* noColor = std::getenv("NO_COLOR");
    options.color = ::isatty(STDOUT_FILENO) && !(noColor && *noColor);
    return doctor(places, options, std::cout);
  }

  Request request;
  request.bridge = bridge;
  request.dryRun = dryRun;
  request.agents = named;
  if (installCmd->count("--events") > 0) {
    request.eventsGiven = true;
    for (size_t start = 0; start <= events.size();) {
      const size_t comma = std::min(events.find(',', start), events.size());
      if (comma > start) request.events.push_back(events.substr(start, comma - start));
      start = comma + 1;
    }
    if (request.agents.empty()) {
      std::cerr << "brisel-setup: --events needs the agents it is for, as event names are each agent's own "
                   "(for example: brisel-setup install claude --events Notification,Stop)\n";
      return 2;
    }
    for (const Agent* agent : request.agents) {
      const std::vector<std::string> known = agent->events();
      for (const std::string& event : request.events) {
        if (std::find(known.begin(), known.end(), event) == known.end()) {
          std::cerr << "brisel-setup: " << agent->title() << " has no hook event \"" << event
                    << "\" (it has:";
          for (const std::string& k : known) std::cerr << " " << k;
          std::cerr << ")\n";
          return 2;
        }
      }
    }
  }
  if (ask || tell) {
    request.ask = ask;
    const auto other = std::find_if(request.agents.begin(), request.agents.end(),
                                    [](const Agent* agent) { return !agent->takesAsk(); });
    if (request.agents.empty() || other != request.agents.end()) {
      std::cerr << "brisel-setup: " << (ask ? "--ask" : "--tell") << " is for " << askers
                << " alone, whose agent never asks before a tool runs; the others ask themselves, and the notch "
                   "with them (for example: brisel-setup install pi --ask); nothing was written\n";
      return 2;
    }
  }
  if (app.got_subcommand("install")) return install(places, request, std::cout, std::cerr);
  return uninstall(places, request, std::cout, std::cerr);
}
