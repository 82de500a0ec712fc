// brisel-acp's line scanner: arbitrary lines through the top-level scan,
// with and without a method filter, whole and cut short, and the shallow
// member lookups. Where the document reader takes the line as an object,
// the scanner must agree with it on the method, the id and whether the
// line answers.
#include <string>
#include <string_view>

#include "acp/message.h"
#include "check.h"
#include "json/json.h"

using namespace brisel;
using namespace brisel::acp;

namespace {

bool onlyPrompts(std::string_view method) { return method == "session/prompt"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  StderrGuard guard;
  const MessageHead head = scanHead(line);
  const std::optional<Json> doc = readObject(line);
  if (doc && line.find('\n') == std::string_view::npos) {
    FUZZ_CHECK(head.object);
    // Duplicate members: both readers keep the last.
    const std::string* method = stringMember(*doc, "method");
    FUZZ_CHECK(head.method.has_value() == (method != nullptr));
    FUZZ_CHECK(!method || *head.method == *method);
    FUZZ_CHECK(head.answers == (doc->contains("result") || doc->contains("error")));
    const auto id = doc->find("id");
    const bool hasId = id != doc->end() && (id->is_string() || id->is_number());
    FUZZ_CHECK(head.id.has_value() == hasId);
    if (hasId) {
      FUZZ_CHECK(readValue(head.id->text) == *id);
      const MessageHead again = scanHead(R"({"id":)" + head.id->text + "}");
      FUZZ_CHECK(again.id && again.id->key == head.id->key);
    }
  }
  // A filter only ever stops early; a line cut short never breaks it.
  const MessageHead filtered = scanHead(line, onlyPrompts);
  FUZZ_CHECK(!head.object || filtered.object);
  for (size_t cut : {size / 2, size / 3}) (void)scanHead(line.substr(0, cut), onlyPrompts);
  if (const std::optional<std::string_view> params = memberToken(line, "params")) {
    FUZZ_CHECK(params->data() >= line.data() && params->data() + params->size() <= line.data() + line.size());
    (void)stringToken(memberToken(*params, "sessionId"));
  }
  return 0;
}
