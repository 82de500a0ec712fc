#include "hook/rules/pi.h"

#include <algorithm>
#include <optional>
#include <string>

namespace brisel {

bool piToolChanges(std::string_view tool) {
  return std::find(kPiAskedTools.begin(), kPiAskedTools.end(), tool) != kPiAskedTools.end();
}

bool piWouldAsk(const RawObject& hookEvent) {
  return hookEvent.stringMember("brisel_mode") == "ask" && piToolChanges(hookEvent.stringMember("toolName").value_or(""));
}

Json piUndecided(const RawObject& hookEvent) {
  if (hookEvent.stringMember("brisel_ui") != "yes") return Json{{"block", true}, {"reason", kPiUnansweredText}};
  const std::string tool = hookEvent.stringMember("toolName").value_or("");
  std::string message = "Consentire " + tool + "?";
  // What the call does, where it says it in one line: a command, a path.
  if (const std::optional<RawObject> input = hookEvent.objectMember("input")) {
    for (const char* key : {"command", "path"}) {
      if (const std::optional<std::string> what = input->stringMember(key)) {
        message += "\n\n" + *what;
        break;
      }
    }
  }
  return Json{{"confirm", {{"title", kPiDialogTitle}, {"message", message}}},
              {"reason", kPiRefusedText}};
}

}  // namespace brisel
