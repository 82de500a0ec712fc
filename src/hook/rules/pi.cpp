#include "hook/rules/pi.h"

#include <optional>
#include <string>

namespace brisel {

bool piToolChanges(std::string_view tool) { return tool == "bash" || tool == "edit" || tool == "write"; }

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
  return Json{{"confirm", {{"title", "L'isola di Brisel non ha risposto"}, {"message", message}}},
              {"reason", kPiRefusedText}};
}

}  // namespace brisel
