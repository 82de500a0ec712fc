// A JSON object kept as compact text: the hook event is validated and
// compacted in one pass, in the block it was read into, and forwarded
// without being rebuilt, so a large event costs little more than reading it,
// and every value keeps its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/stdio.h"

namespace brisel {

/// One JSON object in compact text, with its top-level members indexed.
/// It accepts exactly what readObject accepts.
class RawObject {
 public:
  /// The object in `text`; nothing when `text` is not one JSON object.
  static std::optional<RawObject> parse(std::string_view text);

  /// The object in `bytes`, compacted in place in that block (compact text
  /// is never longer); nothing when `bytes` is not one JSON object.
  static std::optional<RawObject> adopt(Bytes bytes);

  /// The compact text: no blanks between tokens, so no line feed.
  std::string_view text() const { return text_.view(); }

  /// True when the object has a member named `key`, whatever its value.
  bool has(std::string_view key) const { return find(key) != nullptr; }

  /// The value of member `key` when it is a JSON string. With duplicate
  /// names the last member counts.
  std::optional<std::string> stringMember(std::string_view key) const;

  /// The value of member `key` when it is a JSON object.
  std::optional<RawObject> objectMember(std::string_view key) const;

  /// The compact text of member `key`'s value, whatever its kind.
  std::optional<std::string_view> memberText(std::string_view key) const;

  /// String members to set on the object, as (name, value) pairs.
  using Strings = std::vector<std::pair<std::string_view, std::string_view>>;

  /// This object with each of `strings` set as a string member, in place of
  /// any member of the same name, as compact text in three pieces to be
  /// joined: `head` and `tail` are written into the two strings given, the
  /// middle piece is returned and points into this object. Nothing, with
  /// the strings unspecified, when a name or value is not valid UTF-8.
  std::optional<std::string_view> withStrings(const Strings& strings,
                                              std::string& head,
                                              std::string& tail) const;

  /// The same, joined and appended to `out`. False, with `out` unchanged,
  /// when a name or value is not valid UTF-8.
  bool appendWithStrings(std::string& out, const Strings& strings) const;

 private:
  /// A top-level member: its decoded name and where it stands in `text_`.
  struct Member {
    std::string key;
    size_t begin;  ///< The opening quote of its name.
    size_t value;  ///< The first byte of its value.
    size_t end;    ///< One past its value.
  };

  const Member* find(std::string_view key) const;

  Bytes text_;
  std::vector<Member> members_;
};

}  // namespace brisel
