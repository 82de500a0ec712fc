// Cline's approval rule, as the bridge reads it: one switch for every tool.
// With auto-approval on (Cline's default, "yolo" for a prompt on the command
// line) no tool call asks; with it off every call asks, reads included. The
// switch is the command line's `--auto-approve true|false` or `--yolo`, else
// the saved setting "toolAutoApprove" in global-settings.json, else on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/raw_object.h"

namespace brisel {

/// What a Cline command line says of auto-approval: `--auto-approve
/// true|false` (or `=`), `-y`/`--yolo` (on, whatever else it says);
/// nothing when it says nothing.
std::optional<bool> clineFlag(const std::vector<std::string>& args);

/// The saved "toolAutoApprove" of a global-settings.json text; nothing when
/// it is missing, not a boolean, or the text is not a JSON object.
std::optional<bool> clineSavedSetting(std::string_view settingsText);

/// True for Cline's tools that only read (files, the codebase, a web page,
/// the team's state) or ask the user a question.
bool clineToolOnlyReads(std::string_view tool);

/// Whether the notch asks about a call of `tool`: only where Cline itself
/// would ask (auto-approval off), never for a tool that only reads, for
/// which Cline's own prompt stands, nor for brisel_notify and brisel_ask
/// (MCP server "brisel", as install names it), which reach the notch
/// themselves.
bool clineNotchAsks(std::string_view tool, std::optional<bool> flag, std::optional<bool> saved);

/// Whether the notch asks about the tool call of a PreToolUse hook file's
/// event ("tool_call"."name"): clineNotchAsks with the switch read from the
/// command line of the Cline process that runs the hook, then from the
/// saved settings at clineSettingsPath().
bool clineWouldAsk(const RawObject& hookEvent);

/// Where Cline keeps its files, as Cline itself finds them.
struct ClineFolders {
  std::string dir;       ///< $CLINE_DIR, else ~/.cline: its plugins and hook files.
  std::string data;      ///< $CLINE_DATA_DIR, else data in `dir`: its settings.
  /// $CLINE_GLOBAL_SETTINGS_PATH, else settings/global-settings.json in
  /// `data`: the saved "toolAutoApprove".
  std::string settings;
};

/// Cline's folders for the user whose home folder is `home` (empty when
/// unknown: then only what the variables name is known).
ClineFolders clineFolders(const std::string& home);

/// Where Cline keeps its global settings for this user: clineFolders' for
/// the home folder. Empty when no folder is known.
std::string clineSettingsPath();

}  // namespace brisel
