#include "setup/editors/acp_servers.h"

#include <algorithm>
#include <set>

#include "setup/edit/jsonc.h"

namespace brisel::setup {

namespace {

/// What install puts before the agent's own arguments.
constexpr const char* kSourceFlag = "--source";
constexpr const char* kEndOfFlags = "--";
/// What ends the name of an entry install added.
constexpr std::string_view kAddedSuffix = " (notch)";

std::string baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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

/// True when `command` is brisel-acp with --source NAME -- and a command.
bool wrapped(const Command& command) {
  return baseName(command.program->text) == "brisel-acp" && command.args && command.args->items.size() >= 4 &&
         command.args->items[0].text == kSourceFlag && command.args->items[2].text == kEndOfFlags;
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

/// An added entry's text, its first line unindented, the others at `indent`
/// plus a level; with no `unit`, on one line.
std::string entryText(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout, const std::string& indent,
                      const std::string& unit) {
  std::string args = jsonString(kSourceFlag) + ", " + jsonString(agent.source) + ", " + jsonString(kEndOfFlags);
  for (const std::string& arg : agent.command) args += ", " + jsonString(arg);
  const std::string open = unit.empty() ? "" : "\n" + indent + unit;
  std::string text = jsonString(addedEntryName(agent)) + ": {" + open;
  if (layout.customType) text += "\"type\": \"custom\"," + (unit.empty() ? " " : open);
  text += "\"command\": " + jsonString(acp) + "," + (unit.empty() ? " " : open);
  text += "\"args\": [" + args + "]";
  return text + (unit.empty() ? "}" : "\n" + indent + "}");
}

/// Where entries go in `object`: at the start of the line after its
/// opening brace (so that a comment on that line stays where it is), or
/// just inside the brace when the object closes on the same line.
size_t entriesAt(std::string_view text, const JsoncValue& object) {
  const size_t feed = text.find('\n', object.start);
  if (feed == std::string_view::npos || feed >= object.end) return object.start + 1;
  const std::string_view rest = text.substr(object.start + 1, feed - object.start - 1);
  const size_t content = rest.find_first_not_of(" \t\r");
  if (content != std::string_view::npos && rest.substr(content, 2) != "//" && rest.substr(content, 2) != "/*") {
    return object.start + 1;  // a member on the brace's line
  }
  return feed + 1;
}

/// The added entries' text for `object` (members or none): on lines of
/// their own at the start of a line, else on the brace's line.
std::string insertion(const JsoncValue& object, size_t at, const std::vector<std::string>& entries,
                      const std::string& indent) {
  const bool ownLines = at > object.start + 1;
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool more = i + 1 < entries.size() || !object.members.empty();
    out += ownLines ? indent + entries[i] + (more ? ",\n" : "\n") : entries[i] + (more ? ", " : "");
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

}  // namespace

std::string addedEntryName(const AcpAgent& agent) { return agent.title + std::string(kAddedSuffix); }

std::vector<AcpEntry> acpEntries(std::string_view text) {
  std::vector<AcpEntry> entries;
  const std::optional<JsoncValue> top = readJsonc(text);
  const JsoncValue* servers = top ? top->member("agent_servers") : nullptr;
  if (!servers || servers->kind != JsoncValue::Kind::Object) return entries;
  for (const JsoncMember& member : servers->members) {
    const std::optional<Command> command = commandOf(member.value);
    if (!command || !wrapped(*command)) continue;
    AcpEntry entry{member.name, command->args->items[1].text, command->program->text, {}, false};
    for (size_t i = 3; i < command->args->items.size(); ++i) entry.command.push_back(command->args->items[i].text);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> wireAcpServers(std::string_view text, const std::string* acp,
                                          const std::vector<AcpAgent>& found, const AcpLayout& layout) {
  const bool exists = !text.empty();
  const std::string empty = "{}";
  const std::string_view source = exists ? text : std::string_view(empty);
  const std::optional<JsoncValue> top = readJsonc(source);
  if (!top || top->kind != JsoncValue::Kind::Object) return std::nullopt;
  const JsoncMember* serversMember = top->memberEntry("agent_servers");
  const JsoncValue* servers = serversMember ? &serversMember->value : nullptr;
  if (servers && servers->kind != JsoncValue::Kind::Object) return std::nullopt;
  std::set<std::string> addedNames;
  for (const AcpAgent& agent : found) addedNames.insert(addedEntryName(agent));
  TextEdits edits;

  if (!acp) {
    // Undo: added entries go (the whole object when nothing else is in it),
    // the user's are unwrapped to the byte.
    if (!servers) return std::string(text);
    bool othersLeft = false;
    std::vector<const JsoncMember*> ours;
    for (const JsoncMember& member : servers->members) {
      const std::optional<Command> command = commandOf(member.value);
      const bool isWrapped = command && wrapped(*command);
      if (isWrapped && member.name.ends_with(kAddedSuffix)) {
        ours.push_back(&member);
        continue;
      }
      othersLeft = true;
      if (!isWrapped) continue;
      const auto& items = command->args->items;
      edits.replace(command->program->start, command->program->end,
                    std::string(source.substr(items[3].start, items[3].end - items[3].start)));
      const JsoncMember* argsMember = member.value.memberEntry("args");
      if (items.size() == 4 && source.substr(command->program->end, argsMember->nameStart - command->program->end) == ", ") {
        edits.replace(command->program->end, argsMember->value.end, "");  // the member install added
      } else {
        // What install put after the bracket: up to the command and its
        // comma, and the blank after it on the same line.
        size_t end = items[3].end;
        if (items.size() > 4 && end < source.size() && source[end] == ',') ++end;
        if (items.size() > 4 && end < source.size() && source[end] == ' ') ++end;
        edits.replace(command->args->start + 1, end, "");
      }
    }
    // Each added entry goes as it was put: its lines, or its place on the
    // brace's line up to the next member.
    const auto remove = [&](TextEdits& into, const JsoncValue& object, const JsoncMember& member) {
      if (const auto lines = memberLines(source, member)) {
        into.replace(lines->first, lines->second, "");
        return;
      }
      const auto next = std::find_if(object.members.begin(), object.members.end(),
                                     [&](const JsoncMember& m) { return m.nameStart > member.nameStart; });
      into.replace(member.nameStart, next == object.members.end() ? member.value.end : next->nameStart, "");
    };
    if (!othersLeft && !ours.empty()) {
      // An object of ours alone: it goes, and a file that held only it.
      TextEdits whole;
      remove(whole, *top, *serversMember);
      std::string rest = whole.apply(source);
      if (rest == "{\n}\n" || rest == "{}") return std::string();  // the file install created
      return rest;
    }
    for (const JsoncMember* member : ours) remove(edits, *servers, *member);
    return edits.apply(source);
  }

  // Wrap each of the user's entries that starts a command.
  std::set<std::string> routed;  // agents some entry starts through brisel-acp
  if (servers) {
    for (const JsoncMember& member : servers->members) {
      const std::optional<Command> command = commandOf(member.value);
      if (!command) continue;  // an agent the editor installs itself
      if (wrapped(*command)) {
        routed.insert(command->args->items[1].text);
        if (member.name.ends_with(kAddedSuffix)) routed.insert("entry:" + member.name);
        continue;
      }
      std::string name = member.name;
      const std::string program = baseName(command->program->text);
      for (const auto& [file, agent] : layout.programs) {
        if (file == program) name = agent;
      }
      routed.insert(name);
      std::string prefix = jsonString(kSourceFlag) + ", " + jsonString(name) + ", " + jsonString(kEndOfFlags) + ", " +
                           std::string(source.substr(command->program->start, command->program->end - command->program->start));
      edits.replace(command->program->start, command->program->end, jsonString(*acp));
      if (command->args) {
        // The agent's own arguments stay as they were laid out: on the line
        // after, or after a blank.
        const char next = source[command->args->start + 1];
        const bool ownLine = next == '\n' || next == '\r' || next == ' ' || next == '\t';
        edits.insert(command->args->start + 1, prefix + (command->args->items.empty() ? "" : ownLine ? "," : ", "));
      } else {
        edits.insert(command->program->end, ", \"args\": [" + prefix + "]");
      }
    }
  }
  // Add each agent found that nothing starts through brisel-acp yet.
  const std::string unit = indentUnit(source, *top);
  std::vector<const AcpAgent*> adding;
  for (const AcpAgent& agent : found) {
    if (!routed.count(agent.source) && !routed.count("entry:" + addedEntryName(agent))) adding.push_back(&agent);
  }
  if (!adding.empty()) {
    if (servers) {
      const size_t at = entriesAt(source, *servers);
      const bool ownLines = at > servers->start + 1;
      const std::string indent = memberIndent(source, *servers, unit);
      std::vector<std::string> entries;
      for (const AcpAgent* agent : adding) entries.push_back(entryText(*agent, *acp, layout, indent, ownLines ? unit : ""));
      edits.insert(at, insertion(*servers, at, entries, indent));
    } else if (!exists) {
      std::string out = "{\n" + unit + "\"agent_servers\": {\n";
      for (size_t i = 0; i < adding.size(); ++i) {
        out += unit + unit + entryText(*adding[i], *acp, layout, unit + unit, unit) + (i + 1 < adding.size() ? "," : "") + "\n";
      }
      return out + unit + "}\n}\n";
    } else {
      const size_t at = entriesAt(source, *top);
      const bool ownLines = at > top->start + 1;
      const std::string indent = memberIndent(source, *top, unit);
      std::string member = "\"agent_servers\": {";
      for (size_t i = 0; i < adding.size(); ++i) {
        const std::string entry = entryText(*adding[i], *acp, layout, indent + unit, ownLines ? unit : "");
        member += ownLines ? "\n" + indent + unit + entry + (i + 1 < adding.size() ? "," : "")
                           : entry + (i + 1 < adding.size() ? ", " : "");
      }
      member += ownLines ? "\n" + indent + "}" : "}";
      edits.insert(at, insertion(*top, at, {member}, indent));
    }
  }
  return edits.apply(source);
}

std::string entryToPaste(const AcpAgent& agent, const std::string& acp, const AcpLayout& layout) {
  return entryText(agent, acp, layout, "", "  ");
}

}  // namespace brisel::setup
