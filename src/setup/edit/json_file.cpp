#include "setup/edit/json_file.h"

#include <algorithm>

namespace brisel::setup {

Document readDocument(const ConfigFile& file) {
  const bool blank = std::all_of(file.text.begin(), file.text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  });
  if (blank) return Document::object();
  try {
    Document doc = Document::parse(file.text);
    if (!doc.is_object()) {
      throw SetupError(file.shown + ": not a JSON object at the top level; nothing was changed");
    }
    return doc;
  } catch (const nlohmann::json::parse_error& e) {
    // The library counts the bytes read; turn that into a line and column.
    const size_t at = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, file.text.size());
    const size_t line = 1 + std::count(file.text.begin(), file.text.begin() + at, '\n');
    const size_t lineStart = file.text.rfind('\n', at > 0 ? at - 1 : 0);
    const size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
    std::string what = e.what();
    if (const size_t colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
    throw SetupError(file.shown + ": not valid JSON at line " + std::to_string(line) +
                     ", column " + std::to_string(column) + " (" + what +
                     "); nothing was changed");
  }
}

std::string writeDocument(const Document& doc, const std::string& original) {
  // The indentation of the first indented line, if any.
  char indentChar = ' ';
  int indent = 2;
  for (size_t nl = original.find('\n'); nl != std::string::npos; nl = original.find('\n', nl + 1)) {
    size_t end = nl + 1;
    while (end < original.size() && (original[end] == ' ' || original[end] == '\t')) ++end;
    if (end > nl + 1 && end < original.size() && original[end] != '\n') {
      indentChar = original[nl + 1];
      indent = static_cast<int>(end - nl - 1);
      break;
    }
  }
  std::string text = doc.dump(indent, indentChar, false, nlohmann::json::error_handler_t::strict);
  const bool finalLineFeed = original.empty() || original.back() == '\n';
  if (finalLineFeed) text.push_back('\n');
  return text;
}

Document& objectAt(Document& object, const std::string& key, const std::string& where) {
  Document& member = object[key];
  if (member.is_null()) member = Document::object();
  if (!member.is_object()) throw SetupError(where + ": \"" + key + "\" is not a JSON object; nothing was changed");
  return member;
}

void dropIfEmpty(Document& object, const std::string& key) {
  const auto it = object.find(key);
  if (it != object.end() && (it->is_object() || it->is_array()) && it->empty()) object.erase(it);
}

}  // namespace brisel::setup
