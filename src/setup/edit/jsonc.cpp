#include "setup/edit/jsonc.h"

#include <algorithm>

#include "json/json.h"

namespace brisel::setup {

namespace {

/// Reads JSONC: blanks, // and /* */ comments, and a comma before a
/// closing bracket, wherever JSON allows blanks.
class JsoncReader {
 public:
  explicit JsoncReader(std::string_view text) : text_(text) {}

  std::optional<JsoncValue> document() {
    JsoncValue value;
    if (!skip() || !read(value, 0) || !skip() || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  /// Past blanks and comments; false on a comment left open.
  bool skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        const size_t feed = text_.find('\n', pos_);
        pos_ = feed == std::string_view::npos ? text_.size() : feed + 1;
      } else if (text_.substr(pos_, 2) == "/*") {
        const size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return false;
        pos_ = close + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool read(JsoncValue& value, int depth) {
    if (pos_ >= text_.size() || depth > static_cast<int>(kMaxJsonDepth)) return false;
    value.start = pos_;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      value.kind = object ? JsoncValue::Kind::Object : JsoncValue::Kind::Array;
      ++pos_;
      for (;;) {
        if (!skip()) return false;
        if (pos_ < text_.size() && text_[pos_] == (object ? '}' : ']')) break;
        if (object) {
          JsoncMember member;
          member.nameStart = pos_;
          JsoncValue name;
          if (!readString(name) || !skip() || pos_ >= text_.size() || text_[pos_] != ':') return false;
          ++pos_;
          if (!skip() || !read(member.value, depth + 1)) return false;
          member.name = std::move(name.text);
          member.commaEnd = member.value.end;
          value.members.push_back(std::move(member));
        } else {
          JsoncValue item;
          if (!read(item, depth + 1)) return false;
          value.items.push_back(std::move(item));
        }
        if (!skip()) return false;
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          if (object) value.members.back().commaEnd = pos_;
          continue;
        }
        if (pos_ >= text_.size() || text_[pos_] != (object ? '}' : ']')) return false;
        break;
      }
      ++pos_;
      value.end = pos_;
      return true;
    }
    if (c == '"') return readString(value);
    // A number or a literal: checked by the JSON reader.
    const size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",]} \t\r\n/").find(text_[pos_]) == std::string_view::npos) ++pos_;
    value.kind = JsoncValue::Kind::Other;
    value.end = pos_;
    return pos_ > start && readValue(text_.substr(start, pos_ - start)).has_value();
  }

  bool readString(JsoncValue& value) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    value.start = pos_;
    size_t at = pos_ + 1;
    while (at < text_.size() && text_[at] != '"') at += text_[at] == '\\' ? 2 : 1;
    if (at >= text_.size()) return false;
    const std::optional<Json> decoded = readValue(text_.substr(pos_, at + 1 - pos_));
    if (!decoded || !decoded->is_string()) return false;
    value.kind = JsoncValue::Kind::String;
    value.text = decoded->get<std::string>();
    pos_ = value.end = at + 1;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

const JsoncMember* JsoncValue::memberEntry(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

const JsoncValue* JsoncValue::member(std::string_view name) const {
  const JsoncMember* entry = memberEntry(name);
  return entry ? &entry->value : nullptr;
}

std::optional<JsoncValue> readJsonc(std::string_view text) { return JsoncReader(text).document(); }

std::string TextEdits::apply(std::string_view original) const {
  std::vector<Edit> sorted = edits_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out;
  size_t at = 0;
  for (const Edit& edit : sorted) {
    if (edit.start > at) out.append(original.substr(at, edit.start - at));
    out += edit.text;
    at = std::max(at, edit.end);
  }
  out.append(original.substr(std::min(at, original.size())));
  return out;
}

std::string jsonString(std::string_view text) { return writeCompact(Json(std::string(text))).value_or("\"\""); }

}  // namespace brisel::setup
