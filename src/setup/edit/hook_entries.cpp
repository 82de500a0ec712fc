#include "setup/edit/hook_entries.h"

#include <algorithm>

namespace brisel::setup {

namespace {

Document handlerFor(const HookSpec& hook, const HookLayout& layout) {
  Document handler = {{"type", "command"}, {layout.commandKey, hook.command}};
  if (hook.timeout) handler[layout.timeoutKey] = *hook.timeout * layout.timeoutPerSecond;
  return handler;
}

/// What stands in an event's list for `hook`: a group of its own, or the
/// handler itself.
Document entryFor(const HookSpec& hook, const HookLayout& layout) {
  if (!layout.grouped) return handlerFor(hook, layout);
  Document group = Document::object();
  if (hook.matcher) group["matcher"] = *hook.matcher;
  group["hooks"] = Document::array({handlerFor(hook, layout)});
  return group;
}

bool isBridgeHandler(const Document& handler, const HookLayout& layout) {
  if (!handler.is_object()) return false;
  const auto command = handler.find(layout.commandKey);
  return command != handler.end() && command->is_string() &&
         isBridgeCommand(command->get_ref<const std::string&>());
}

void checkList(const Document& value, const std::string& where, const std::string& event) {
  if (!value.is_array()) {
    throw SetupError(where + ": the hooks of \"" + event + "\" are not a JSON array; nothing was changed");
  }
}

}  // namespace

std::vector<std::string> shellWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word)), word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t end = command.find('\'', i + 1);
      word.append(command.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '"') {
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        if (command[i] == '\\' && i + 1 < command.size() &&
            std::string_view("$`\"\\\n").find(command[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word.push_back(command[i]);
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word.push_back(command[++i]);
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string shellQuote(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+:,@%=").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string bridgeCommand(const std::string& bridge, const std::string& agent,
                          const std::string& event) {
  return shellQuote(bridge) + " " + agent + " " + event;
}

bool isBridgeCommand(std::string_view command) {
  const std::vector<std::string> words = shellWords(command);
  if (words.empty()) return false;
  const std::string& program = words.front();
  const size_t slash = program.rfind('/');
  return (slash == std::string::npos ? program : program.substr(slash + 1)) == "brisel-bridge";
}

void setBridgeHooks(Document& events, const std::vector<HookSpec>& wanted,
                    const std::string& where, const HookLayout& layout) {
  std::vector<bool> placed(wanted.size(), false);
  const auto wantedFor = [&](const std::string& event) -> std::optional<size_t> {
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (!placed[i] && wanted[i].event == event) return i;
    }
    return std::nullopt;
  };

  std::vector<std::string> emptied;
  for (auto& [event, groups] : events.items()) {
    checkList(groups, where, event);
    bool removedAny = false;
    if (!layout.grouped) {
      // Each entry is a handler: ours are updated where they stand or removed.
      for (auto handler = groups.begin(); handler != groups.end();) {
        if (!isBridgeHandler(*handler, layout)) {
          ++handler;
        } else if (const std::optional<size_t> i = wantedFor(event)) {
          placed[*i] = true;
          *handler++ = handlerFor(wanted[*i], layout);
        } else {
          handler = groups.erase(handler);
          removedAny = true;
        }
      }
      if (removedAny && groups.empty()) emptied.push_back(event);
      continue;
    }
    for (auto group = groups.begin(); group != groups.end();) {
      const auto handlers = group->is_object() ? group->find("hooks") : group->end();
      if (!group->is_object() || handlers == group->end() || !handlers->is_array()) {
        ++group;
        continue;
      }
      bool removedHere = false;
      for (auto handler = handlers->begin(); handler != handlers->end();) {
        if (!isBridgeHandler(*handler, layout)) {
          ++handler;
          continue;
        }
        if (const std::optional<size_t> i = wantedFor(event)) {
          placed[*i] = true;
          if (handlers->size() == 1) {
            *group = entryFor(wanted[*i], layout);  // a group of its own: ours entirely
            break;
          }
          *handler = handlerFor(wanted[*i], layout);
          ++handler;
        } else {
          handler = handlers->erase(handler);
          removedHere = true;
        }
      }
      if (removedHere && group->at("hooks").empty()) {
        group = groups.erase(group);
        removedAny = true;
      } else {
        ++group;
      }
    }
    if (removedAny && groups.empty()) emptied.push_back(event);
  }
  for (const std::string& event : emptied) events.erase(event);

  for (size_t i = 0; i < wanted.size(); ++i) {
    if (placed[i]) continue;
    Document& groups = events[wanted[i].event];
    if (groups.is_null()) groups = Document::array();
    groups.push_back(entryFor(wanted[i], layout));
  }
}

std::vector<FoundHook> findBridgeHooks(const Document& events, const HookLayout& layout) {
  std::vector<FoundHook> found;
  if (!events.is_object()) return found;
  const auto add = [&](const std::string& event, const Document& handler, size_t g, size_t h) {
    if (!isBridgeHandler(handler, layout)) return;
    FoundHook hook;
    hook.event = event;
    hook.command = handler[layout.commandKey].get<std::string>();
    std::vector<std::string> words = shellWords(hook.command);
    hook.bridge = words.front();
    hook.args.assign(words.begin() + 1, words.end());
    if (handler.contains(layout.timeoutKey) && handler[layout.timeoutKey].is_number()) {
      hook.timeout = wholeSeconds(handler[layout.timeoutKey].get<int64_t>(), layout.timeoutPerSecond);
    }
    hook.group = g;
    hook.handler = h;
    found.push_back(std::move(hook));
  };
  for (const auto& [event, groups] : events.items()) {
    if (!groups.is_array()) continue;
    for (size_t g = 0; g < groups.size(); ++g) {
      const Document& group = groups[g];
      if (!layout.grouped) {
        add(event, group, g, 0);
        continue;
      }
      if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
      const Document& handlers = group["hooks"];
      for (size_t h = 0; h < handlers.size(); ++h) add(event, handlers[h], g, h);
    }
  }
  return found;
}

}  // namespace brisel::setup
