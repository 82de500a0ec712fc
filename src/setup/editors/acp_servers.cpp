#include "setup/editors/acp_servers.h"

#include <algorithm>
#include <map>
#include <set>

#include "setup/edit/jsonc.h"

namespace brisel::setup {

namespace {

/// What install puts before the agent's own arguments.
constexpr const char* kSourceFlag = "--source";
constexpr const char* kEndOfFlags = "--";
/// What ends the name of an entry install adds.
constexpr std::string_view kAddedSuffix = " (notch)";
/// The settings of the editor's own copy of an agent that the entry added
/// for it carries, so that it runs as the user set it up.
constexpr const char* kCarried[] = {"env", "default_mode", "default_model", "default_config_options"};

std::string baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view textOf(std::string_view text, const JsoncValue& value) {
  return text.substr(value.start, value.end - value.start);
}

/// An entry's command and arguments, when it starts one whose arguments are
/// all strings.
struct Command {
  const JsoncValue* program = nullptr;
  const JsoncValue* args = nullptr;  ///< Null: no "args" member.
};

std::optional<Command> commandOf(const JsoncValue& entry) {
  if (entry.kind != JsoncValue::Kind::Object) return std::nullopt;
  const JsoncValue* program = entry.member("command");
  if (!program || program->kind != JsoncValue::Kind::String) return std::nullopt;
  const JsoncValue* args = entry.member("args");
  if (args) {
    if (args->kind != JsoncValue::Kind::Array) return std::nullopt;
    for (const JsoncValue& arg : args->items) {
      if (arg.kind != JsoncValue::Kind::String) return std::nullopt;
    }
  }
  return Command{program, args};
}

/// What a command through brisel-acp says, in any form brisel-acp takes.
struct Through {
  std::optional<std::string> source;
  std::vector<std::string> command;
};

/// The command's brisel-acp reading, when its program is brisel-acp (the
/// file name is enough).
std::optional<Through> throughAcp(const Command& command) {
  if (baseName(command.program->text) != "brisel-acp") return std::nullopt;
  Through through;
  const std::vector<JsoncValue> none;
  const std::vector<JsoncValue>& items = command.args ? command.args->items : none;
  size_t at = 0;
  for (; at < items.size(); ++at) {
    const std::string& arg = items[at].text;
    if (arg == kEndOfFlags) {
      ++at;
      break;
    }
    if (arg == kSourceFlag && at + 1 < items.size()) {
      through.source = items[++at].text;
    } else if (arg.rfind("--source=", 0) == 0) {
      through.source = arg.substr(9);
    }
  }
  for (; at < items.size(); ++at) through.command.push_back(items[at].text);
  return through;
}

/// The agent of the table whose program `program` is, if any.
std::optional<std::string> agentOfProgram(std::string_view program, const AcpLayout& layout) {
  const std::string file = baseName(program);
  for (const auto& [name, agent] : layout.programs) {
    if (name == file) return agent;
  }
  return std::nullopt;
}

/// `text` with a leading "~/" expanded as the editor expands a command.
std::string expanded(const std::string& text, const AcpLayout& layout) {
  return text.rfind("~/", 0) == 0 && !layout.home.empty() ? layout.home + text.substr(1) : text;
}

/// What the editor makes of an entry when it reads the file.
enum class Fate {
  Stays,     ///< As it is.
  Dropped,   ///< Migrated away: an entry of the same agent already stands for it.
  Registry,  ///< The editor's own copy of an agent (from its registry).
};

/// The fate of `member` of `servers`, and for the editor's own copy the
/// registry id it runs; the editor's migration of its legacy names
/// followed as it runs it.
Fate fateOf(const JsoncValue& servers, const JsoncMember& member, const AcpLayout& layout, std::string& registryId) {
  const JsoncValue& value = member.value;
  if (value.kind != JsoncValue::Kind::Object) return Fate::Stays;
  const JsoncValue* type = value.member("type");
  if (type) {
    if (type->kind == JsoncValue::Kind::String && (type->text == "registry" || type->text == "extension")) {
      registryId = member.name;
      return Fate::Registry;
    }
    return Fate::Stays;
  }
  for (const auto& [old, id] : layout.legacyKeys) {
    if (member.name != old) continue;
    if (old != id && servers.member(id)) return Fate::Dropped;
    if (value.member("command")) return servers.member(id + "-custom") ? Fate::Dropped : Fate::Stays;
    registryId = id;
    return Fate::Registry;
  }
  return Fate::Stays;
}

/// The agent of the table the registry id `id` runs, if any.
std::optional<std::string> agentOfRegistry(const std::string& id, const AcpLayout& layout) {
  for (const auto& [registry, agent] : layout.registryIds) {
    if (registry == id) return agent;
  }
  return std::nullopt;
}

/// Where the line that `at` stands on starts.
size_t lineStartOf(std::string_view text, size_t at) {
  const size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

/// The line's indentation before `at`, when only blanks precede it there.
std::optional<std::string> indentBefore(std::string_view text, size_t at) {
  const size_t from = lineStartOf(text, at);
  const std::string_view before = text.substr(from, at - from);
  if (before.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  return std::string(before);
}

/// The indentation a level adds in `text`: its top object's first member's.
std::string indentUnit(std::string_view text, const JsoncValue& top) {
  if (!top.members.empty()) {
    if (std::optional<std::string> indent = indentBefore(text, top.members.front().nameStart); indent && !indent->empty()) {
      return *indent;
    }
  }
  return "  ";
}

/// The indentation of the line `at` stands on.
std::string lineIndent(std::string_view text, size_t at) {
  const size_t from = lineStartOf(text, at);
  const size_t first = text.find_first_not_of(" \t", from);
  return std::string(text.substr(from, (first == std::string_view::npos ? text.size() : first) - from));
}

/// The indentation of the members of `object`: its first member's, where
/// that one starts its line, else a level more than the object's line.
std::string memberIndent(std::string_view text, const JsoncValue& object, const std::string& unit) {
  if (!object.members.empty()) {
    if (std::optional<std::string> indent = indentBefore(text, object.members.front().nameStart)) return *indent;
  }
  return lineIndent(text, object.start) + unit;
}

/// An added entry's value, its lines after the first at `indent` plus a
/// level; with no `unit`, on one line. `carried`: members of the editor's
/// own copy, as the user wrote them.
std::string entryValue(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout,
                       const std::string& indent, const std::string& unit, const std::vector<std::string>& carried) {
  std::string args = jsonString(kSourceFlag) + ", " + jsonString(agent.source) + ", " + jsonString(kEndOfFlags);
  for (const std::string& arg : agent.command) args += ", " + jsonString(arg);
  const std::string open = unit.empty() ? "" : "\n" + indent + unit;
  const std::string next = unit.empty() ? " " : open;
  std::string text = "{" + open;
  if (layout.customType) text += "\"type\": \"custom\"," + next;
  text += "\"command\": " + jsonString(acp) + "," + next;
  text += "\"args\": [" + args + "]";
  for (const std::string& member : carried) text += "," + next + member;
  return text + (unit.empty() ? "}" : "\n" + indent + "}");
}

/// Where entries go in `object`: at the start of the line after its
/// opening brace (so that a comment on that line stays where it is), or
/// just inside the brace when the object closes on that line or a member
/// starts on it.
size_t entriesAt(std::string_view text, const JsoncValue& object) {
  const size_t feed = text.find('\n', object.start);
  if (feed == std::string_view::npos || feed >= object.end) return object.start + 1;
  if (!object.members.empty() && object.members.front().nameStart < feed) return object.start + 1;
  const std::string_view rest = text.substr(object.start + 1, feed - object.start - 1);
  const size_t content = rest.find_first_not_of(" \t\r");
  if (content != std::string_view::npos && rest.substr(content, 2) != "//" && rest.substr(content, 2) != "/*") {
    return object.start + 1;
  }
  // A comment that runs on to a later line: inside the brace too.
  if (const size_t open = rest.rfind("/*");
      open != std::string_view::npos && rest.find("*/", open + 2) == std::string_view::npos) {
    return object.start + 1;
  }
  return feed + 1;
}

/// The added members' text for `object`: on lines of their own at the
/// start of a line, else on the brace's line.
std::string insertion(const JsoncValue& object, size_t at, const std::vector<std::string>& members,
                      const std::string& indent) {
  const bool ownLines = at > object.start + 1;
  std::string out;
  for (size_t i = 0; i < members.size(); ++i) {
    const bool more = i + 1 < members.size() || !object.members.empty();
    out += ownLines ? indent + members[i] + (more ? ",\n" : "\n") : members[i] + (more ? ", " : "");
  }
  return out;
}

/// The range a member takes on its own lines: from its line's start to the
/// end of the line its comma (or value) ends on; nothing when it shares a
/// line with something else.
std::optional<std::pair<size_t, size_t>> memberLines(std::string_view text, const JsoncMember& member) {
  if (!indentBefore(text, member.nameStart)) return std::nullopt;
  const size_t from = lineStartOf(text, member.nameStart);
  const size_t feed = text.find('\n', member.commaEnd);
  const std::string_view after = text.substr(member.commaEnd, (feed == std::string_view::npos ? text.size() : feed) -
                                                                  member.commaEnd);
  if (after.find_first_not_of(" \t\r") != std::string_view::npos) return std::nullopt;
  return std::make_pair(from, feed == std::string_view::npos ? text.size() : feed + 1);
}

/// Removes `member` as install put it: its lines, or on a shared line the
/// member, its comma and the blank after it.
void removeMember(TextEdits& edits, std::string_view text, const JsoncMember& member) {
  if (const auto lines = memberLines(text, member)) {
    edits.replace(lines->first, lines->second, "");
    return;
  }
  size_t end = member.commaEnd;
  if (end > member.value.end && end < text.size() && text[end] == ' ') ++end;
  edits.replace(member.nameStart, end, "");
}

/// The object's "agent_servers" member, when the text reads as an object.
struct Servers {
  JsoncValue top;
  const JsoncMember* member = nullptr;  ///< Null: none.
};

std::optional<Servers> serversOf(std::string_view text) {
  std::optional<JsoncValue> top = brisel::setup::readJsonc(text);
  if (!top || top->kind != JsoncValue::Kind::Object) return std::nullopt;
  Servers servers{std::move(*top), nullptr};
  servers.member = servers.top.memberEntry("agent_servers");
  if (servers.member && servers.member->value.kind != JsoncValue::Kind::Object) return std::nullopt;
  return servers;
}

/// The first member of `object` named `name` whose value's text is `value`
/// and that is not in `taken`; it is then taken.
const JsoncMember* memberHolding(std::string_view text, const JsoncValue& object, std::string_view name,
                                 std::string_view value, std::set<const JsoncMember*>& taken) {
  for (const JsoncMember& member : object.members) {
    if (member.name == name && textOf(text, member.value) == value && taken.insert(&member).second) return &member;
  }
  return nullptr;
}

}  // namespace

std::string addedEntryName(const AcpAgent& agent) { return agent.title + std::string(kAddedSuffix); }

std::vector<AcpEntry> acpEntries(std::string_view text, const AcpLayout& layout) {
  std::vector<AcpEntry> entries;
  const std::optional<Servers> servers = serversOf(text);
  if (!servers || !servers->member) return entries;
  for (const JsoncMember& member : servers->member->value.members) {
    const std::optional<Command> command = commandOf(member.value);
    const std::optional<Through> through = command ? throughAcp(*command) : std::nullopt;
    if (!through) continue;
    std::string source = through->source.value_or("");
    if (source.empty() && !through->command.empty()) {
      source = agentOfProgram(through->command.front(), layout).value_or(baseName(through->command.front()));
    }
    entries.push_back({member.name, source, expanded(command->program->text, layout), through->command});
  }
  return entries;
}

std::vector<OwnCopy> ownCopies(std::string_view text, const AcpLayout& layout) {
  std::vector<OwnCopy> copies;
  const std::optional<Servers> servers = serversOf(text);
  if (!servers || !servers->member) return copies;
  for (const JsoncMember& member : servers->member->value.members) {
    std::string id;
    if (fateOf(servers->member->value, member, layout, id) == Fate::Registry) {
      copies.push_back({member.name, agentOfRegistry(id, layout).value_or("")});
    }
  }
  return copies;
}

std::optional<AcpInstall> installAcpServers(std::string_view text, bool exists, const std::string& acp,
                                            const std::vector<AcpAgent>& found, const AcpLayout& layout,
                                            const AcpRecord* earlier) {
  // An empty file reads as an empty object; it is written whole.
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  const std::string empty = "{}";
  const std::string_view source = blank ? std::string_view(empty) : text;
  const std::optional<Servers> read = serversOf(source);
  if (!read) return std::nullopt;
  const JsoncValue& top = read->top;
  const JsoncValue* servers = read->member ? &read->member->value : nullptr;
  AcpRecord record;
  TextEdits edits;

  // The user's entries: each that starts a command is put through
  // brisel-acp, unless it already goes through it, or the editor will
  // drop it; the editor's own copies lend their settings to the entries
  // added for their agents.
  std::set<std::string> routed;  // agents some entry starts through brisel-acp
  std::set<std::string> names;   // entries there are
  std::map<std::string, const JsoncValue*> ownCopy;  // by agent
  if (servers) {
    for (const JsoncMember& member : servers->members) {
      names.insert(member.name);
      std::string registryId;
      const Fate fate = fateOf(*servers, member, layout, registryId);
      if (fate == Fate::Dropped) continue;
      if (fate == Fate::Registry) {
        if (const std::optional<std::string> agent = agentOfRegistry(registryId, layout)) ownCopy[*agent] = &member.value;
        continue;
      }
      const std::optional<Command> command = commandOf(member.value);
      if (!command) continue;
      if (const std::optional<Through> through = throughAcp(*command)) {
        if (through->source) routed.insert(*through->source);
        if (!through->command.empty()) {
          if (const auto agent = agentOfProgram(through->command.front(), layout)) routed.insert(*agent);
        }
        continue;
      }
      const std::string name = agentOfProgram(command->program->text, layout).value_or(member.name);
      routed.insert(name);
      // The program moves into the arguments, where the editor expands no
      // "~/": expanded here.
      const std::string& program = command->program->text;
      const std::string programToken = program.rfind("~/", 0) == 0 ? jsonString(expanded(program, layout))
                                                                    : std::string(textOf(source, *command->program));
      const std::string prefix =
          jsonString(kSourceFlag) + ", " + jsonString(name) + ", " + jsonString(kEndOfFlags) + ", " + programToken;
      const size_t base = member.value.start;
      TextEdits local;
      local.replace(command->program->start - base, command->program->end - base, jsonString(acp));
      if (command->args) {
        // The agent's own arguments stay as they were laid out.
        const char next = source[command->args->start + 1];
        const bool ownLine = next == '\n' || next == '\r' || next == ' ' || next == '\t';
        local.insert(command->args->start + 1 - base,
                     prefix + (command->args->items.empty() ? "" : ownLine ? "," : ", "));
      } else {
        local.insert(command->program->end - base, ", \"args\": [" + prefix + "]");
      }
      const std::string before(textOf(source, member.value));
      std::string after = local.apply(before);
      edits.replace(member.value.start, member.value.end, after);
      record.wrapped.push_back({member.name, before, std::move(after)});
    }
  }

  // An entry for each agent found that nothing starts through brisel-acp.
  const std::string unit = indentUnit(source, top);
  std::vector<const AcpAgent*> adding;
  for (const AcpAgent& agent : found) {
    if (!routed.count(agent.source) && !names.count(addedEntryName(agent))) adding.push_back(&agent);
  }
  const auto carried = [&](const AcpAgent& agent) {
    std::vector<std::string> members;
    const auto copy = ownCopy.find(agent.source);
    if (copy == ownCopy.end()) return members;
    for (const char* key : kCarried) {
      if (const JsoncMember* member = copy->second->memberEntry(key)) {
        members.push_back(jsonString(key) + ": " + std::string(textOf(source, member->value)));
      }
    }
    return members;
  };
  const auto entry = [&](const AcpAgent& agent, const std::string& indent, const std::string& entryUnit) {
    std::string value = entryValue(agent, acp, layout, indent, entryUnit, carried(agent));
    record.added.push_back({addedEntryName(agent), value});
    return jsonString(addedEntryName(agent)) + ": " + value;
  };
  std::string result;
  if (!adding.empty() && !servers && blank) {
    std::string out = "{\n" + unit + "\"agent_servers\": {\n";
    for (size_t i = 0; i < adding.size(); ++i) {
      out += unit + unit + entry(*adding[i], unit + unit, unit) + (i + 1 < adding.size() ? "," : "") + "\n";
    }
    result = out + unit + "}\n}\n";
    record.servers = true;
  } else {
    if (!adding.empty() && servers) {
      const size_t at = entriesAt(source, *servers);
      const bool ownLines = at > servers->start + 1;
      const std::string indent = memberIndent(source, *servers, unit);
      std::vector<std::string> entries;
      for (const AcpAgent* agent : adding) entries.push_back(entry(*agent, indent, ownLines ? unit : ""));
      edits.insert(at, insertion(*servers, at, entries, indent));
    } else if (!adding.empty()) {
      const size_t at = entriesAt(source, top);
      const bool ownLines = at > top.start + 1;
      const std::string indent = memberIndent(source, top, unit);
      std::string member = "\"agent_servers\": {";
      for (size_t i = 0; i < adding.size(); ++i) {
        const std::string added = entry(*adding[i], indent + unit, ownLines ? unit : "");
        member += ownLines ? "\n" + indent + unit + added + (i + 1 < adding.size() ? "," : "")
                           : added + (i + 1 < adding.size() ? ", " : "");
      }
      member += ownLines ? "\n" + indent + "}" : "}";
      edits.insert(at, insertion(top, at, {member}, indent));
      record.servers = true;
    }
    result = edits.apply(source);
    if (blank && record.empty()) result = std::string(text);
  }
  // Nothing is written that the editor could not read, or that it would
  // read without the entries added (inside a comment).
  if (!record.empty()) {
    const std::optional<Servers> check = serversOf(result);
    if (!check || (!record.added.empty() && !check->member)) return std::nullopt;
    for (const AddedEntry& added : record.added) {
      if (!check->member->value.memberEntry(added.entry)) return std::nullopt;
    }
  }

  // What an earlier install did is carried on; the whole text only while
  // the file is as it left it.
  if (earlier) {
    record.wrapped.insert(record.wrapped.begin(), earlier->wrapped.begin(), earlier->wrapped.end());
    record.added.insert(record.added.begin(), earlier->added.begin(), earlier->added.end());
    record.servers = record.servers || earlier->servers;
    record.whole = earlier->whole && earlier->after == text;
    record.before = earlier->before;
  } else {
    record.whole = true;
    record.before = exists ? std::optional<std::string>(std::string(text)) : std::nullopt;
  }
  record.after = result;
  return AcpInstall{std::move(result), std::move(record)};
}

std::optional<std::string> uninstallAcpServers(std::string_view text, const AcpRecord& record) {
  if (record.whole && text == record.after) return record.before;
  const std::optional<Servers> read = serversOf(text);
  if (!read || !read->member) return std::string(text);
  const JsoncValue& servers = read->member->value;
  TextEdits edits;
  // Each change goes back where the file still holds what install wrote.
  std::set<const JsoncMember*> taken, removed;
  for (const WrappedEntry& wrapped : record.wrapped) {
    if (const JsoncMember* member = memberHolding(text, servers, wrapped.entry, wrapped.after, taken)) {
      edits.replace(member->value.start, member->value.end, wrapped.before);
    }
  }
  for (const AddedEntry& added : record.added) {
    if (const JsoncMember* member = memberHolding(text, servers, added.entry, added.value, taken)) removed.insert(member);
  }
  if (record.servers && removed.size() == servers.members.size() && !removed.empty()) {
    // Nothing else in the "agent_servers" install made: it goes whole.
    TextEdits whole;
    removeMember(whole, text, *read->member);
    const std::string rest = whole.apply(text);
    return serversOf(rest) ? rest : std::string(text);
  }
  for (const JsoncMember* member : removed) removeMember(edits, text, *member);
  const std::string rest = edits.apply(text);
  return brisel::setup::readJsonc(rest) ? rest : std::string(text);
}

std::string entryToPaste(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout) {
  return jsonString(addedEntryName(agent)) + ": " + entryValue(agent, acp, layout, "", "  ", {});
}

}  // namespace brisel::setup
