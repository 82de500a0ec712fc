// The reply: arbitrary bytes from the app, in several reads, through the
// read loop, the reply line, the reply object and every agent's verdict.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include "check.h"
#include "hook/verdict.h"
#include "json/json.h"
#include "link/exchange.h"

using namespace brisel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // At most 32 pieces: every write takes room in the socket's buffer, and a
  // writer that fills it would wait for a reader that has not started.
  std::string all;
  for (int piece = 0; fdp.remaining_bytes() > 0; ++piece) {
    const std::string chunk = piece < 31 ? fdp.ConsumeRandomLengthString(700)
                                         : fdp.ConsumeBytesAsString(fdp.remaining_bytes());
    if (chunk.empty()) continue;
    all += chunk;
    (void)!::write(ends[1], chunk.data(), chunk.size());
  }
  ::close(ends[1]);  // the app hangs up after its last piece

  StderrGuard guard;
  const std::string received = receiveReply(ends[0], 1);
  ::close(ends[0]);
  FUZZ_CHECK(all.compare(0, received.size(), received) == 0);  // a prefix
  const size_t lf = all.find('\n');
  FUZZ_CHECK(lf == std::string::npos ? received == all : received.size() > lf);
  FUZZ_CHECK(replyLine(received) == std::string_view(all).substr(0, lf));

  const std::optional<Json> reply = replyObject(received);
  if (!reply) return 0;
  const std::string* decision = stringMember(*reply, "decision");
  const bool usable = decision && (*decision == "allow" || *decision == "deny");
  for (const VerdictForm form : {VerdictForm::Antigravity, VerdictForm::Permission, VerdictForm::Behavior,
                                 VerdictForm::ToolDecision, VerdictForm::Reply,
                                   VerdictForm::ToolPolicy}) {
    const std::optional<Json> verdict = decisionVerdict(form, *reply);
    FUZZ_CHECK(verdict.has_value() == usable);
    if (!verdict) continue;
    const std::optional<std::string> text = writeCompact(*verdict);
    FUZZ_CHECK(text && text->find('\n') == std::string::npos);
    if (form == VerdictForm::Antigravity) {
      FUZZ_CHECK((*verdict)["decision"] == *decision);
    } else if (form == VerdictForm::Reply) {
      FUZZ_CHECK((*verdict)["response"] == (*decision == "allow" ? "once" : "reject"));
    } else if (form == VerdictForm::ToolPolicy) {
      FUZZ_CHECK(verdict->contains("skip") == (*decision == "deny"));
    } else if (form == VerdictForm::ToolDecision) {
      FUZZ_CHECK((*verdict)["hookSpecificOutput"]["permissionDecision"] == *decision);
    } else if (form == VerdictForm::Behavior) {
      FUZZ_CHECK((*verdict)["behavior"] == *decision);
      FUZZ_CHECK(verdict->size() == (*decision == "deny" ? 2u : 1u));
    } else {
      const Json& d = (*verdict)["hookSpecificOutput"]["decision"];
      FUZZ_CHECK(d["behavior"] == *decision);
      FUZZ_CHECK(d.contains("updatedInput") == (*decision == "allow" && objectMember(*reply, "updatedInput")));
    }
  }
  return 0;
}
