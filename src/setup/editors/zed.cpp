// Zed: its ACP agents under "agent_servers" in its settings.json (JSON with
// comments and trailing commas), custom ones with "type": "custom".
#include "setup/editors/editor.h"

namespace brisel::setup {

namespace {

std::string zedSettings(const Places& places) { return places.zedDir + "/settings.json"; }

}  // namespace

const Agent& zedEditor() {
  static const Editor editor({.name = "zed", .title = "Zed", .settings = zedSettings, .launchers = {"zed", "zeditor"},
                              .customType = true});
  return editor;
}

}  // namespace brisel::setup
