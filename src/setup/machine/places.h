// Where brisel-setup finds things on this machine: the user's and agents'
// folders, programs on $PATH, the bridge installed beside it and itself.
#pragma once

#include <optional>
#include <string>

namespace brisel::setup {

/// Where the agents keep their files, for this user and one project folder.
struct Places {
  std::string home;       ///< The user's home directory.
  std::string codexHome;  ///< $CODEX_HOME, or ~/.codex.
  std::string geminiHome; ///< The folder that holds Gemini CLI's .gemini: $GEMINI_CLI_HOME, or home.
  /// Gemini CLI's trusted folders: $GEMINI_CLI_TRUSTED_FOLDERS_PATH, or
  /// trustedFolders.json in its .gemini.
  std::string geminiTrust;
  std::string xdgConfig;  ///< $XDG_CONFIG_HOME, or ~/.config: where OpenCode and Kilo keep theirs.
  std::string clineDir;   ///< $CLINE_DIR, or ~/.cline: Cline's plugins and hook files.
  std::string clineData;  ///< $CLINE_DATA_DIR, or data in clineDir: Cline's settings.
  /// Cline's global settings, as the bridge reads them: its
  /// $CLINE_GLOBAL_SETTINGS_PATH, or global-settings.json in clineData.
  std::string clineSettings;
  std::string piDir;      ///< $PI_CODING_AGENT_DIR, or ~/.pi/agent: Pi's extensions and MCP servers.
  /// Zed's settings folder: ~/.config/zed on macOS, $XDG_CONFIG_HOME/zed
  /// elsewhere.
  std::string zedDir;
  std::string project;    ///< The project whose own files doctor reads.
};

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
