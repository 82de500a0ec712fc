#include "json/json.h"

#include <cmath>

namespace brisel {

namespace {

/// The library's document builder, except that it refuses a number too
/// large for a double (written again it would turn into null, changing
/// kind) and a value nested deeper than kMaxJsonDepth.
class FiniteDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit FiniteDomBuilder(Json& result)
      : json_sax_dom_parser(result, /*allow_exceptions=*/false) {}

  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (!std::isfinite(value)) return false;
    return json_sax_dom_parser::number_float(value, text);
  }
  bool start_object(std::size_t elements) {
    return ++depth_ <= kMaxJsonDepth && json_sax_dom_parser::start_object(elements);
  }
  bool start_array(std::size_t elements) {
    return ++depth_ <= kMaxJsonDepth && json_sax_dom_parser::start_array(elements);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  size_t depth_ = 0;
};

}  // namespace

std::optional<Json> readValue(std::string_view text) {
  // The library takes a zero byte for the end of the text; JSON allows it
  // nowhere, so "{}" followed by a zero byte and more is no value.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    Json value;
    FiniteDomBuilder builder(value);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> readObject(std::string_view text) {
  std::optional<Json> value = readValue(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool appendCompact(std::string& out, const Json& value) {
  const size_t mark = out.size();
  try {
    nlohmann::detail::serializer<Json> writer(
        nlohmann::detail::output_adapter<char>(out), ' ',
        Json::error_handler_t::strict);
    writer.dump(value, false, false, 0);
    return true;
  } catch (...) {
    out.resize(mark);
    return false;
  }
}

std::optional<std::string> writeCompact(const Json& value) {
  std::string out;
  if (!appendCompact(out, value)) return std::nullopt;
  return out;
}

const std::string* stringMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const Json* objectMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace brisel
