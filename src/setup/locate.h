// Where brisel-setup finds things: the user's and agents' folders, and the
// bridge installed beside it.
#pragma once

#include <optional>
#include <string>

#include "setup/agent.h"

namespace brisel::setup {

/// The folders of this user ($HOME, $CODEX_HOME, $GEMINI_CLI_HOME,
/// $XDG_CONFIG_HOME) and the current folder as
/// the project. Throws SetupError when there is no home directory.
Places currentPlaces();

/// The brisel-bridge in the folder brisel-setup was started from, as it
/// was started (`argv0`, found on $PATH when it has no slash): through a
/// package manager's link, so that the path stays valid across upgrades.
std::string bridgeBeside(const std::string& argv0);

/// brisel-setup itself, as it was started (`argv0`, found on $PATH when it
/// has no slash), made absolute: what ssh and launchd run.
std::string selfPath(const std::string& argv0);

/// The executable `name` as the shell would find it on $PATH.
std::optional<std::string> findOnPath(const std::string& name);

/// `path` made absolute against the current folder, symbolic links kept.
std::string absolutePath(const std::string& path);

}  // namespace brisel::setup
