#include "hook/rules/droid.h"

#include <optional>
#include <string>

namespace brisel {

bool droidWouldAsk(const RawObject& hookEvent) {
  if (hookEvent.stringMember("tool_name") != kDroidShellTool) return false;
  const auto rank = [](const std::optional<std::string>& level) {
    if (level == "low") return 1;
    if (level == "medium") return 2;
    if (level == "high") return 3;
    return 0;
  };
  const std::optional<std::string> mode = hookEvent.stringMember("permission_mode");
  const int autonomy = mode && mode->rfind("auto-", 0) == 0 ? rank(mode->substr(5)) : 0;
  const std::optional<RawObject> input = hookEvent.objectMember("tool_input");
  const int risk = input ? rank(input->stringMember("riskLevel")) : 0;
  // An autonomy or a risk this table does not know: the agent decides.
  return autonomy > 0 && risk > autonomy;
}

}  // namespace brisel
