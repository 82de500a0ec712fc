// JSON configuration files as documents that keep their members' order:
// reading one with an error that says where it is broken, and writing it
// back in the layout its author chose.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "setup/edit/config_file.h"

namespace brisel::setup {

/// A JSON document whose objects keep their members in the order written.
using Document = nlohmann::ordered_json;

/// The document in `file`: an empty or missing file reads as an empty
/// object. Throws SetupError naming the file, the line and the column when
/// the text is not JSON, and when its top level is not an object.
Document readDocument(const ConfigFile& file);

/// `doc` as text laid out like `original`: the same indentation (two spaces
/// for a new file) and a final line feed unless the original had none.
std::string writeDocument(const Document& doc, const std::string& original);

/// The member `key` of `object`, made an empty object when missing. Throws
/// SetupError naming `where` when it is there but not an object.
Document& objectAt(Document& object, const std::string& key, const std::string& where);

/// Removes `key` from `object` when its value is an empty object or array.
void dropIfEmpty(Document& object, const std::string& key);

}  // namespace brisel::setup
