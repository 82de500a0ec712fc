#include "acp/message.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "json/json.h"

namespace brisel::acp {

namespace {

/// Reads the top level of one JSON object, skipping what lies below it.
class TopLevel {
 public:
  explicit TopLevel(std::string_view text) : text_(text) {}

  /// Calls `each(name, value)` for each member, the name as written
  /// (without its quotes) and the value's token, until it returns false.
  /// True when the whole text was one object.
  template <class Each>
  bool members(Each&& each) {
    skipBlanks();
    if (!take('{')) return false;
    skipBlanks();
    if (take('}')) return finish();
    for (;;) {
      skipBlanks();
      const size_t keyStart = pos_;
      if (!skipString()) return false;
      std::string_view key = text_.substr(keyStart + 1, pos_ - keyStart - 2);
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      const size_t valueStart = pos_;
      if (!skipValue()) return false;
      // A name with an escape is read first.
      std::optional<std::string> unescaped;
      if (key.find('\\') != std::string_view::npos) {
        unescaped = decoded(text_.substr(keyStart, key.size() + 2));
        if (!unescaped) return false;
        key = *unescaped;
      }
      if (!each(key, text_.substr(valueStart, pos_ - valueStart))) return true;
      skipBlanks();
      if (take(',')) continue;
      if (take('}')) return finish();
      return false;
    }
  }

  /// The text of a string token, or nothing for another kind of token.
  static std::optional<std::string> decoded(std::string_view token) {
    if (token.size() < 2 || token.front() != '"') return std::nullopt;
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    const std::optional<Json> value = readValue(token);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

 private:
  bool finish() {
    skipBlanks();
    return pos_ == text_.size();
  }

  void skipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  /// Past a string token: memchr to each quote, which ends the string
  /// unless an odd run of backslashes stands before it.
  bool skipString() {
    if (!take('"')) return false;
    const char* begin = text_.data();
    for (;;) {
      const void* quote = std::memchr(begin + pos_, '"', text_.size() - pos_);
      if (!quote) return false;
      const size_t at = static_cast<const char*>(quote) - begin;
      size_t slashes = 0;
      while (at - slashes > pos_ && text_[at - slashes - 1] == '\\') ++slashes;
      pos_ = at + 1;
      if (slashes % 2 == 0) return true;
    }
  }

  /// Past one value, containers whole: their strings skipped as strings,
  /// their brackets counted.
  bool skipValue() {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '"') return skipString();
    if (c != '{' && c != '[') {
      const size_t start = pos_;
      while (pos_ < text_.size() && std::strchr(",}] \t\r\n", text_[pos_]) == nullptr) ++pos_;
      return pos_ > start;
    }
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char d = text_[pos_];
      if (d == '"') {
        if (!skipString()) return false;
        continue;
      }
      ++pos_;
      if (d == '{' || d == '[') {
        ++depth;
      } else if ((d == '}' || d == ']') && --depth == 0) {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::string numberKey(std::string_view token) {
  size_t at = 0;
  const bool negative = at < token.size() && token[at] == '-';
  if (negative) ++at;
  std::string digits;
  int64_t exponent = 0;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) digits += token[at];
  if (at < token.size() && token[at] == '.') {
    for (++at; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
      digits += token[at];
      --exponent;
    }
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    const bool down = at < token.size() && token[at] == '-';
    if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
    // Past a billion the exponent no longer tells ids apart that a reader
    // could hold; it saturates rather than overflows.
    int64_t written = 0;
    for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
      written = std::min<int64_t>(written * 10 + (token[at] - '0'), int64_t{1} << 40);
    }
    exponent += down ? -written : written;
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";  // 0, -0, 0.0, 0e7: one value
  digits.erase(0, first);
  const size_t last = digits.find_last_not_of('0');
  exponent += static_cast<int64_t>(digits.size() - 1 - last);
  digits.erase(last + 1);
  return (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
}

MessageHead scanHead(std::string_view line, MethodFilter wanted) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  MessageHead head;
  bool unwanted = false;
  const bool whole = TopLevel(line).members([&](std::string_view name, std::string_view value) {
    if (name == "result" || name == "error") {
      head.answers = true;
    } else if (name == "method") {
      head.method = TopLevel::decoded(value);
      unwanted = wanted && head.method && !wanted(*head.method);
    } else if (name == "id") {
      const std::optional<Json> id = readValue(value);
      if (id && (id->is_string() || id->is_number())) {
        head.id = MessageId{std::string(value), id->is_string() ? "s" + id->dump() : "n" + numberKey(value)};
      } else {
        head.id.reset();
      }
    }
    return !unwanted;
  });
  if (!whole && !unwanted) return {};
  head.object = true;
  return head;
}

std::optional<std::string_view> memberToken(std::string_view object, std::string_view name) {
  if (!object.empty() && object.back() == '\n') object.remove_suffix(1);
  std::optional<std::string_view> found;
  TopLevel(object).members([&](std::string_view key, std::string_view value) {
    if (key == name) found = value;
    return !found;
  });
  return found;
}

std::optional<std::string> stringToken(std::optional<std::string_view> token) {
  return token ? TopLevel::decoded(*token) : std::nullopt;
}

std::string selectedLine(const MessageId& id, const std::string& optionId) {
  return R"({"jsonrpc":"2.0","id":)" + id.text + R"(,"result":{"outcome":{"outcome":"selected","optionId":)" +
         writeCompact(Json(optionId)).value_or("\"\"") + "}}}\n";
}

std::string cancelRequestLine(const MessageId& id) {
  return R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":)" + id.text + "}}\n";
}

}  // namespace brisel::acp
