// JetBrains IDEs (IntelliJ IDEA, PyCharm, WebStorm and the others): their
// ACP agents under "agent_servers" in ~/.jetbrains/acp.json, which every
// IDE of theirs reads.
#include "setup/editors/editor.h"

namespace brisel::setup {

namespace {

std::string jetbrainsSettings(const Places& places) { return places.home + "/.jetbrains/acp.json"; }

}  // namespace

const Agent& jetbrainsEditor() {
  static const Editor editor({.name = "jetbrains",
                              .title = "JetBrains IDEs",
                              .settings = jetbrainsSettings,
                              .launchers = {"idea", "pycharm", "webstorm", "goland", "clion", "rider", "phpstorm",
                                            "rubymine", "rustrover", "datagrip"}});
  return editor;
}

}  // namespace brisel::setup
