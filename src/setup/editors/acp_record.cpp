/*
 * Turns an AcpRecord into indented JSON text and back. recordText writes the members that
 * readRecord looks up by the same keys, so the two must change together. Reading is lenient: a
 * list or entry of the wrong shape is skipped and the rest still counts.
 */
#include "setup/editors/acp_record.h"

#include "json/json.h"

namespace brisel::setup {

std::optional<std::string> recordText(const AcpRecord& record) {
  Json doc = Json::object();
  // Left out when not whole: readRecord takes the missing keys as whole = false, and a `before`
  // still set is not kept.
  if (record.whole) {
    // Null says there was no file before install; an empty file is "" instead.
    doc["before"] = record.before ? Json(*record.before) : Json(nullptr);
    doc["after"] = record.after;
  }
  doc["wrapped"] = Json::array();
  for (const WrappedEntry& entry : record.wrapped) {
    doc["wrapped"].push_back({{"entry", entry.entry}, {"before", entry.before}, {"after", entry.after}});
  }
  doc["added"] = Json::array();
  for (const AddedEntry& entry : record.added) doc["added"].push_back({{"entry", entry.entry}, {"value", entry.value}});
  doc["servers"] = record.servers;
  try {
    return doc.dump(2) + "\n";
  } catch (const Json::exception&) {  // not UTF-8: no exact record can be kept
    return std::nullopt;
  }
}

std::optional<AcpRecord> readRecord(std::string_view text) {
  const std::optional<Json> doc = readObject(text);
  if (!doc) return std::nullopt;
  AcpRecord record;
  const auto string = [](const Json& object, const char* key) -> std::optional<std::string> {
    const std::string* value = stringMember(object, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  };
  // The key "before" must be there even when null, which leaves record.before unset.
  if (const std::optional<std::string> after = string(*doc, "after"); after && doc->contains("before")) {
    record.whole = true;
    record.after = *after;
    record.before = string(*doc, "before");
  }
  if (const auto wrapped = doc->find("wrapped"); wrapped != doc->end() && wrapped->is_array()) {
    for (const Json& item : *wrapped) {
      if (!item.is_object()) continue;
      const auto entry = string(item, "entry"), before = string(item, "before"), after = string(item, "after");
      // Uninstall finds an entry by name and `after` and puts `before` back, so it needs all
      // three.
      if (entry && before && after) record.wrapped.push_back({*entry, *before, *after});
    }
  }
  if (const auto added = doc->find("added"); added != doc->end() && added->is_array()) {
    for (const Json& item : *added) {
      if (!item.is_object()) continue;
      const auto entry = string(item, "entry"), value = string(item, "value");
      if (entry && value) record.added.push_back({*entry, *value});
    }
  }
  // Otherwise it stays false, and uninstall leaves "agent_servers" in place even when emptied.
  if (const auto servers = doc->find("servers"); servers != doc->end() && servers->is_boolean()) {
    record.servers = servers->get<bool>();
  }
  return record;
}

// For example, "acp.json" gives "acp.json.brisel-record", in the same directory.
std::string recordPath(const std::string& path) { return path + ".brisel-record"; }

}  // namespace brisel::setup
