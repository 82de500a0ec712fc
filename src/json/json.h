// JSON objects as every message of the bridge sees them: read an object or
// nothing, write compact text or nothing, and look members up by kind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brisel {

/// A JSON value. Every message read or written is an object of these.
using Json = nlohmann::json;

/// How deep read values may nest: writing one walks it recursively, and no
/// message of an agent or the app comes near this.
inline constexpr size_t kMaxJsonDepth = 512;

/// Parses `text` as one JSON document. Malformed text, trailing bytes, an
/// empty text and a value nested deeper than kMaxJsonDepth all give
/// nothing. Never throws.
std::optional<Json> readValue(std::string_view text);

/// readValue, for a document whose top level is an object: a top-level
/// array or scalar gives nothing too.
std::optional<Json> readObject(std::string_view text);

/// Writes `value` as compact JSON text (no blanks between tokens, no line
/// feed). Gives nothing when the value cannot be written, for example when a
/// string in it is not valid UTF-8. Never throws.
std::optional<std::string> writeCompact(const Json& value);

/// Appends the compact text of `value` to `out`; false, with `out` as it was,
/// when the value cannot be written.
bool appendCompact(std::string& out, const Json& value);

/// The member `key` of `object` when it is a JSON string, else null.
const std::string* stringMember(const Json& object, std::string_view key);

/// The member `key` of `object` when it is a JSON object, else null.
const Json* objectMember(const Json& object, std::string_view key);

}  // namespace brisel
