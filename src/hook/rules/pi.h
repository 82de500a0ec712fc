// Pi's question, as the bridge reads it. Pi never asks before a tool runs,
// so the notch is asked only where the user chose it (brisel-setup install
// pi --ask writes the extension's mode "ask"), and only before a tool that
// changes something: bash, edit and write; a read never. With no decision,
// Pi's own dialog asks where Pi has a UI, and the call is blocked where it
// has none.
#pragma once

#include <array>
#include <string_view>

#include "json/json.h"
#include "json/raw_object.h"

namespace brisel {

/// The tools the notch is asked about; the extension carries the list too,
/// and lets such a call run only on an explicit allow.
inline constexpr std::array<std::string_view, 3> kPiAskedTools = {"bash", "edit", "write"};

/// Why a call is blocked when the notch could not be asked and Pi has no
/// UI to ask in; the extension carries it too, for a bridge that gave no
/// decision.
inline constexpr const char kPiUnansweredText[] = "Non è stato possibile chiedere all'isola di Brisel";

/// The title of Pi's own dialog, asked when the notch gave no decision.
inline constexpr const char kPiDialogTitle[] = "L'isola di Brisel non ha risposto";

/// Why a call is blocked when the user refused it in Pi's own dialog.
inline constexpr const char kPiRefusedText[] = "Negato nella finestra di Pi";

/// True for Pi's tools that the notch is asked about: bash, edit, write.
bool piToolChanges(std::string_view tool);

/// Whether the notch is asked about a tool_call event from the extension:
/// its "brisel_mode" is "ask" and its "toolName" changes something.
bool piWouldAsk(const RawObject& hookEvent);

/// What Pi is told when the notch gave no decision: with "brisel_ui"
/// "yes", {"confirm": {"title", "message"}, "reason"}, which the extension
/// turns into Pi's own dialog (blocking with "reason" on a no); else
/// {"block": true, "reason": kPiUnansweredText}.
Json piUndecided(const RawObject& hookEvent);

}  // namespace brisel
