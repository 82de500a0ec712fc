// Zed: its ACP agents under "agent_servers" in its settings.json (JSON with
// comments and trailing commas), custom ones with "type": "custom".
#include "setup/editors/editor.h"

namespace brisel::setup {

namespace {

std::string zedSettings(const Places& places) { return places.zedDir + "/settings.json"; }

}  // namespace

const Agent& zedEditor() {
  // Zed moves its old built-in names to registry ids when it reads its
  // settings: a "claude" entry of the user's becomes "claude-acp", or
  // "claude-acp-custom" where it starts a command of its own.
  static const Editor editor({.name = "zed",
                              .title = "Zed",
                              .settings = zedSettings,
                              .launchers = {"zed", "zeditor"},
                              .customType = true,
                              .legacyKeys = {{"gemini", "gemini"}, {"claude", "claude-acp"}, {"codex", "codex-acp"}}});
  return editor;
}

}  // namespace brisel::setup
