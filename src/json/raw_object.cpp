#include "json/raw_object.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json/json.h"

namespace brisel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// What a byte means inside a string token.
enum : unsigned char { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<unsigned char, 256> makeStringClasses() {
  std::array<unsigned char, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    classes[b] = b < 0x20 ? kControl : b >= 0x80 ? kHigh : kPlain;
  }
  classes['"'] = kQuote;
  classes['\\'] = kBackslash;
  return classes;
}
constexpr std::array<unsigned char, 256> kStringClass = makeStringClasses();

/// True when one of the eight bytes in `w` is not kPlain.
inline bool anySpecial(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto zeroByte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t control = (w - ones * 0x20) & ~w & highs;
  return (zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\')) | control |
          (w & highs)) != 0;
}

/// Validates JSON text and compacts it in place: strings and numbers stay as
/// they stand, only blanks between tokens are dropped. Bytes between two
/// runs of blanks form one run that is moved down once, so text without
/// blanks is never moved at all.
class Compactor {
 public:
  Compactor(char* data, size_t size) : data_(data), size_(size) {}

  bool atEnd() const { return pos_ >= size_; }
  char peek() const { return atEnd() ? '\0' : data_[pos_]; }

  /// Where the byte now at the read position will stand in the output.
  size_t outPos() const { return out_ + (pos_ - runStart_); }

  /// The compacted length, once scanning is done.
  size_t finish() {
    flush();
    return out_;
  }

  void skipBlanks() {
    if (atEnd() || !isBlank(data_[pos_])) return;
    flush();
    while (!atEnd() && isBlank(data_[pos_])) ++pos_;
    runStart_ = pos_;
  }

  void skipByteOrderMark() {
    if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) {
      pos_ = runStart_ = 3;
    }
  }

  bool expect(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  bool literal(std::string_view word) {
    if (size_ - pos_ < word.size() || std::memcmp(data_ + pos_, word.data(), word.size()) != 0) {
      return false;
    }
    pos_ += word.size();
    return true;
  }

  /// A string token, with its quotes; `token` is its text, valid until the
  /// next call. `hasEscape` tells whether it holds a backslash.
  bool string(std::string_view& token, bool& hasEscape) {
    hasEscape = false;
    if (peek() != '"') return false;
    const size_t start = pos_++;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
    for (;;) {
      // Plain bytes, eight at a time while there are eight.
      while (size_ - pos_ >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + pos_, 8);
        if (anySpecial(word)) break;
        pos_ += 8;
      }
      while (pos_ < size_ && kStringClass[bytes[pos_]] == kPlain) ++pos_;
      if (atEnd()) return false;
      switch (kStringClass[bytes[pos_]]) {
        case kQuote:
          ++pos_;
          token = std::string_view(data_ + start, pos_ - start);
          return true;
        case kBackslash:
          hasEscape = true;
          if (!escape()) return false;
          break;
        case kHigh:
          if (!utf8Sequence()) return false;
          break;
        default:
          return false;  // a control character
      }
    }
  }

  /// A number token, as it stands. A number beyond the range of a double
  /// is refused, as the document reader refuses it.
  bool number() {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (isDigit(peek())) {
      while (isDigit(peek())) ++pos_;
    } else {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++pos_;
    }
    bool exponent = false;
    if (peek() == 'e' || peek() == 'E') {
      exponent = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++pos_;
    }
    if (exponent || pos_ - start > 300) {
      const std::string copy(data_ + start, pos_ - start);
      if (!std::isfinite(std::strtod(copy.c_str(), nullptr))) return false;
    }
    return true;
  }

 private:
  /// Moves the run read since the last blanks to the end of the output.
  void flush() {
    const size_t length = pos_ - runStart_;
    if (out_ != runStart_ && length > 0) {
      std::memmove(data_ + out_, data_ + runStart_, length);
    }
    out_ += length;
    runStart_ = pos_;
  }

  bool escape() {
    ++pos_;  // the backslash
    if (atEnd()) return false;
    const char c = data_[pos_++];
    if (c != '\0' && std::strchr("\"\\/bfnrt", c)) return true;
    if (c != 'u') return false;
    const int unit = hexUnit();
    if (unit < 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low half
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (size_ - pos_ < 2 || data_[pos_] != '\\' || data_[pos_ + 1] != 'u') return false;
      pos_ += 2;
      const int low = hexUnit();
      if (low < 0xDC00 || low > 0xDFFF) return false;
    }
    return true;
  }

  int hexUnit() {
    if (size_ - pos_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(data_[pos_ + i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    pos_ += 4;
    return value;
  }

  /// One well-formed UTF-8 sequence of two to four bytes.
  bool utf8Sequence() {
    const auto at = [&](size_t i) {
      return pos_ + i < size_ ? static_cast<unsigned char>(data_[pos_ + i]) : 0u;
    };
    const unsigned b0 = at(0);
    size_t length;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (at(1) < lo || at(1) > hi) return false;
    for (size_t i = 2; i < length; ++i) {
      if (at(i) < 0x80 || at(i) > 0xBF) return false;
    }
    pos_ += length;
    return true;
  }

  char* data_;
  size_t size_;
  size_t pos_ = 0;       ///< The next byte to read.
  size_t runStart_ = 0;  ///< Where the run not yet moved begins.
  size_t out_ = 0;       ///< How many bytes of output are in place.
};

/// The text of a string token decoded.
std::optional<std::string> decodeString(std::string_view token, bool hasEscape) {
  if (!hasEscape) return std::string(token.substr(1, token.size() - 2));
  try {
    return Json::parse(token).get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<RawObject> RawObject::parse(std::string_view text) {
  return adopt(Bytes::copyOf(text));
}

std::optional<RawObject> RawObject::adopt(Bytes bytes) {
  RawObject object;
  Compactor scan(bytes.data(), bytes.size());
  scan.skipByteOrderMark();
  scan.skipBlanks();
  if (scan.peek() != '{') return std::nullopt;

  enum : char { kObject = '{', kArray = '[' };
  std::vector<char> open;  // the containers not yet closed
  std::string_view token;
  bool hasEscape = false;

  // Reads a member name and its colon, noting top-level members.
  const auto memberName = [&]() -> bool {
    scan.skipBlanks();
    const size_t begin = scan.outPos();
    if (!scan.string(token, hasEscape)) return false;
    if (open.size() == 1) {
      std::optional<std::string> key = decodeString(token, hasEscape);
      if (!key) return false;
      object.members_.push_back({std::move(*key), begin, 0, 0});
    }
    scan.skipBlanks();
    if (!scan.expect(':')) return false;
    if (open.size() == 1) object.members_.back().value = scan.outPos();
    return true;
  };

  for (;;) {
    // A value starts here.
    scan.skipBlanks();
    bool complete = true;
    switch (scan.peek()) {
      case '{':
        scan.expect('{');
        scan.skipBlanks();
        if (scan.expect('}')) break;
        open.push_back(kObject);
        if (!memberName()) return std::nullopt;
        complete = false;
        break;
      case '[':
        scan.expect('[');
        scan.skipBlanks();
        if (scan.expect(']')) break;
        open.push_back(kArray);
        complete = false;
        break;
      case '"':
        if (!scan.string(token, hasEscape)) return std::nullopt;
        break;
      case 't':
        if (!scan.literal("true")) return std::nullopt;
        break;
      case 'f':
        if (!scan.literal("false")) return std::nullopt;
        break;
      case 'n':
        if (!scan.literal("null")) return std::nullopt;
        break;
      default:
        if (!scan.number()) return std::nullopt;
        break;
    }
    if (!complete) continue;

    // A value has ended: close containers until one goes on with a comma.
    for (;;) {
      if (open.empty()) {
        scan.skipBlanks();
        if (!scan.atEnd()) return std::nullopt;
        bytes.truncate(scan.finish());
        object.text_ = std::move(bytes);
        return object;
      }
      if (open.size() == 1) object.members_.back().end = scan.outPos();
      scan.skipBlanks();
      if (scan.expect(',')) {
        if (open.back() == kObject && !memberName()) return std::nullopt;
        break;
      }
      if (!scan.expect(open.back() == kObject ? '}' : ']')) return std::nullopt;
      open.pop_back();
    }
  }
}

const RawObject::Member* RawObject::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

std::optional<std::string> RawObject::stringMember(std::string_view key) const {
  const Member* member = find(key);
  if (!member || text()[member->value] != '"') return std::nullopt;
  const std::string_view token = text().substr(member->value, member->end - member->value);
  return decodeString(token, token.find('\\') != std::string_view::npos);
}

std::optional<RawObject> RawObject::objectMember(std::string_view key) const {
  const Member* member = find(key);
  if (!member || text()[member->value] != '{') return std::nullopt;
  return parse(text().substr(member->value, member->end - member->value));
}

std::optional<std::string_view> RawObject::memberText(std::string_view key) const {
  const Member* member = find(key);
  if (!member) return std::nullopt;
  return text().substr(member->value, member->end - member->value);
}

std::optional<std::string_view> RawObject::withStrings(const Strings& strings,
                                                       std::string& head,
                                                       std::string& tail) const {
  std::string added;
  for (const auto& [key, value] : strings) {
    if (!appendCompact(added, Json(std::string(key)))) return std::nullopt;
    added.push_back(':');
    if (!appendCompact(added, Json(std::string(value)))) return std::nullopt;
    added.push_back(',');
  }
  if (!added.empty()) added.pop_back();

  const auto replaced = [&](const Member& member) {
    for (const auto& entry : strings) {
      if (member.key == entry.first) return true;
    }
    return false;
  };
  bool anyReplaced = false;
  for (const Member& member : members_) anyReplaced = anyReplaced || replaced(member);

  const std::string_view all = text();
  if (!anyReplaced) {
    // The usual case: the text as it is, with the new members at its end.
    if (!added.empty() && !members_.empty()) tail.push_back(',');
    tail += added;
    tail.push_back('}');
    return all.substr(0, all.size() - 1);
  }
  head.push_back('{');
  bool first = true;
  for (const Member& member : members_) {
    if (replaced(member)) continue;
    if (!first) head.push_back(',');
    head.append(all, member.begin, member.end - member.begin);
    first = false;
  }
  if (!added.empty() && !first) head.push_back(',');
  head += added;
  head.push_back('}');
  return std::string_view();
}

bool RawObject::appendWithStrings(std::string& out, const Strings& strings) const {
  std::string head, tail;
  const std::optional<std::string_view> middle = withStrings(strings, head, tail);
  if (!middle) return false;
  out.reserve(out.size() + head.size() + middle->size() + tail.size());
  out.append(head).append(*middle).append(tail);
  return true;
}

}  // namespace brisel
