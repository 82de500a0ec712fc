// JSON with comments and trailing commas (as Zed's settings are), read into
// a tree that remembers where each value stands in the text, so that an
// edit changes only the bytes of the members it touches; and those edits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::setup {

struct JsoncMember;

/// One value of a JSONC text, with where it stands.
struct JsoncValue {
  enum class Kind { Object, Array, String, Other };
  Kind kind = Kind::Other;
  size_t start = 0;  ///< Its first byte.
  size_t end = 0;    ///< Just past its last byte.
  std::string text;  ///< A string's text.
  std::vector<JsoncMember> members;  ///< An object's members, in order.
  std::vector<JsoncValue> items;     ///< An array's items.

  /// The member `name` of an object (the last of that name), or null.
  const JsoncValue* member(std::string_view name) const;
  const JsoncMember* memberEntry(std::string_view name) const;
};

/// One member of a JSONC object, with where it stands.
struct JsoncMember {
  std::string name;
  size_t nameStart = 0;  ///< Where the member's name (its quote) starts.
  JsoncValue value;
  size_t commaEnd = 0;  ///< Just past the comma after it, or its value's end.
};

/// `text` read as JSONC: the top-level value, or nothing when it is not
/// JSON even with comments and trailing commas.
std::optional<JsoncValue> readJsonc(std::string_view text);

/// Changes to a text, each a range replaced with new bytes; applied
/// together, ranges of the original text.
class TextEdits {
 public:
  void replace(size_t start, size_t end, std::string text) { edits_.push_back({start, end, std::move(text)}); }
  void insert(size_t at, std::string text) { replace(at, at, std::move(text)); }
  bool empty() const { return edits_.empty(); }
  /// `original` with every edit made.
  std::string apply(std::string_view original) const;

 private:
  struct Edit {
    size_t start, end;
    std::string text;
  };
  std::vector<Edit> edits_;
};

/// A JSON string token for `text`.
std::string jsonString(std::string_view text);

}  // namespace brisel::setup
