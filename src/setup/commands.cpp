#include "setup/commands.h"

#include <ostream>

#include "link/platform.h"
#include "setup/edit/diff.h"
#include "setup/editors/editor.h"
#include "setup/remote/remote.h"

namespace brisel::setup {

namespace {

/// Clears the backup of each edit of a file that holds only what install
/// wrote: one that uninstall would remove. Its backup would keep our own
/// earlier entries, and nothing of the user's.
void skipOwnBackups(const Agent& agent, const Places& places, std::vector<FileEdit>& edits) {
  const std::vector<FileEdit> removal = agent.plan(places, nullptr, Wiring{});
  for (FileEdit& edit : edits) {
    for (const FileEdit& undo : removal) {
      if (undo.file.path == edit.file.path && undo.after.empty() && !undo.keepEmpty) edit.backup = false;
    }
  }
}

/// Plans every agent's edits first, so that a file that cannot be read or
/// edited stops the command before anything is written; then writes them,
/// or shows them as diffs.
int apply(const Places& places, const Request& request, bool installing, std::ostream& out,
          std::ostream& err, bool compact = false) {
  std::vector<std::pair<const Agent*, std::vector<FileEdit>>> plans;
  try {
    for (const Agent* agent : request.agents) {
      std::vector<std::string> forwarded = request.eventsGiven ? request.events : agent->defaultEvents();
      plans.emplace_back(agent, agent->plan(places, installing ? &request.bridge : nullptr, Wiring{forwarded, request.ask}));
      if (installing) skipOwnBackups(*agent, places, plans.back().second);
    }
  } catch (const SetupError& e) {
    err << "brisel-setup: " << e.what() << "\n";
    return 1;
  }

  if (request.dryRun) {
    for (const auto& [agent, edits] : plans) {
      for (const FileEdit& edit : edits) {
        out << unifiedDiff(edit.file.text, edit.after, edit.file.shown, !edit.file.exists,
                           edit.after.empty() && !edit.keepEmpty);
      }
      if (edits.empty()) out << agent->name() << ": nothing to change\n";
    }
    return 0;
  }

  std::string untouched;  // compact: the agents with nothing to remove, on one line
  for (const auto& [agent, edits] : plans) {
    for (const FileEdit& edit : edits) {
      try {
        replaceConfig(edit.file, edit.after, edit.root, edit.backup, edit.mode, edit.folderMode, !edit.keepEmpty);
      } catch (const SetupError& e) {
        err << "brisel-setup: " << e.what() << "\n";
        return 1;
      }
      out << agent->name() << ": "
          << (!edit.file.exists ? "created " : edit.after.empty() && !edit.keepEmpty ? "removed " : "updated ")
          << edit.file.shown << "\n";
      if (!edit.note.empty()) out << agent->name() << ": " << edit.note << "\n";
    }
    const std::string left = installing ? std::string() : agent->leftAlone(places);
    if (!left.empty()) {
      out << agent->name() << ": " << left << "\n";
    } else if (edits.empty() && compact && !installing) {
      untouched += (untouched.empty() ? "" : ", ") + agent->name();
    } else if (edits.empty()) {
      out << agent->name() << ": " << (installing ? "already wired to " + request.bridge : "nothing to remove")
          << "\n";
    } else if (installing) {
      if (const std::string step = agent->nextStep(edits); !step.empty()) {
        out << agent->name() << ": " << step << "\n";
      }
    }
    if (installing) {
      for (const std::string& id : agent->inspect(places).plugins) {
        err << "brisel-setup: warning: " << agent->name() << ": the " << id << " wires "
            << agent->title() << " too, so the app would get every event twice: keep one (brisel-setup "
            << "uninstall " << agent->name() << ", or remove the " << id.substr(0, id.find(' ')) << ")\n";
      }
    }
  }
  if (!untouched.empty()) out << "nothing to remove: " << untouched << "\n";
  return 0;
}

int wireAgents(const Places& places, const Request& request, std::ostream& out, std::ostream& err) {
  if (!request.agents.empty()) return apply(places, request, true, out, err);
  // None named: only the agents this machine has, so that no agent's folder
  // is made for a user who does not run it.
  Request found = request;
  std::string absent;
  for (const Agent* agent : agentsAndEditors()) {
    if (onThisMachine(*agent, places)) {
      found.agents.push_back(agent);
    } else {
      absent += (absent.empty() ? "" : ", ") + agent->name();
    }
  }
  if (!absent.empty()) out << "not on this machine: " << absent << "\n";
  if (found.agents.empty()) {
    err << "brisel-setup: no agent found on this machine; name the ones to wire (brisel-setup install AGENT...)\n";
    return 1;
  }
  return apply(places, found, true, out, err);
}

}  // namespace

int install(const Places& places, const Request& request, std::ostream& out, std::ostream& err) {
  const int status = wireAgents(places, request, out, err);
  // Where only a forward from a Mac brings the app's socket, ssh needs its
  // folder to bind it in.
  if (status != 0 || request.dryRun || appRunsHere()) return status;
  return makeSocketFolder(places, out, err) ? 0 : 1;
}

int uninstall(const Places& places, const Request& request, std::ostream& out, std::ostream& err) {
  if (!request.agents.empty()) return apply(places, request, false, out, err);
  Request every = request;
  every.agents = agentsAndEditors();
  return apply(places, every, false, out, err, true);
}

int status(const Places& places, const std::vector<const Agent*>& agents, std::ostream& out,
           std::ostream& err) {
  int result = 0;
  // Unless agents are named, one line for those neither found nor wired.
  std::string absent;
  for (const Agent* agent : agents.empty() ? agentsAndEditors() : agents) {
    const AgentState state = agent->inspect(places);
    if (agents.empty() && nothingWired(state) && !onThisMachine(*agent, places)) {
      absent += (absent.empty() ? "" : ", ") + agent->name();
      continue;
    }
    out << agent->title() << " (" << agent->name() << ")\n";
    for (const std::string& problem : state.unreadable) {
      err << "brisel-setup: " << problem << "\n";
      result = 1;
    }
    if (agent->isEditor()) {  // its agents, through brisel-acp
      if (state.notes.empty()) out << "  agents through brisel-acp: none\n";
      for (const std::string& note : state.notes) out << "  " << note << "\n";
      for (const auto& [what, fix] : state.warnings) out << "  " << what << " (" << fix << ")\n";
      continue;
    }
    if (state.hooks.empty()) out << "  hooks: none\n";
    for (const WiredHook& hook : state.hooks) {
      out << "  hook " << hook.event;
      if (hook.timeout) out << " (timeout " << *hook.timeout << " s)";
      out << " in " << hook.source << " -> " << hook.bridge << "\n";
    }
    if (state.server) {
      out << "  MCP server brisel in " << state.server->source << " -> " << state.server->command << "\n";
    }
    for (const std::string& id : state.plugins) out << "  MCP server brisel in " << id << " -> brisel-bridge\n";
    if (!state.server && state.plugins.empty()) out << "  MCP server: none\n";
    for (const std::string& note : state.notes) out << "  " << note << "\n";
    if (state.toolsAllowed) {
      out << "  tools brisel_notify and brisel_ask: "
          << (*state.toolsAllowed ? "run without asking" : "ask each time") << "\n";
    }
  }
  if (!absent.empty()) out << "not on this machine: " << absent << "\n";
  return result;
}

}  // namespace brisel::setup
