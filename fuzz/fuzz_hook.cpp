// Hook intake: arbitrary standard input, agent kind, event argument and
// bundle identifier through reading, classification, the envelope and the
// verdicts. The compacting reader must agree with the document reader.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string_view>

#include "check.h"
#include "hook/agent_kinds.h"
#include "hook/rules/droid.h"
#include "hook/intake.h"
#include "hook/verdict.h"
#include "json/json.h"
#include "json/raw_object.h"
#include "link/exchange.h"

using namespace brisel;

namespace {

/// One of `names`, or, half the time, any string.
std::string pick(FuzzedDataProvider& fdp, const std::vector<std::string>& names) {
  if (fdp.ConsumeBool()) return fdp.ConsumeRandomLengthString(24);
  return names[fdp.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
}

/// Every agent of the bridge's table, the default "agent" and none.
const std::vector<std::string>& sources() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"agent", ""};
    for (const AgentKind& kind : agentKinds()) all.emplace_back(kind.name);
    return all;
  }();
  return names;
}

/// Every event the table waits or picks up on, one only told, and none.
const std::vector<std::string>& events() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"Stop", ""};
    for (const AgentKind& kind : agentKinds()) {
      for (const std::string_view event : {kind.askEvent, kind.pickupEvent}) {
        if (!event.empty()) all.emplace_back(event);
      }
    }
    return all;
  }();
  return names;
}

/// A verdict is one compact JSON object: no line feed, read back the same.
void checkVerdict(const Json& verdict) {
  const std::optional<std::string> text = writeCompact(verdict);
  FUZZ_CHECK(text);
  FUZZ_CHECK(text->find('\n') == std::string::npos);
  const std::optional<Json> back = readObject(*text);
  FUZZ_CHECK(back && *back == verdict);
}

bool writable(const std::string& s) { return writeCompact(Json(s)).has_value(); }

/// How deep the containers of valid JSON `text` nest.
size_t depth(std::string_view text) {
  size_t deepest = 0, open = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++open);
    } else if (c == '}' || c == ']') {
      --open;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string source = pick(fdp, sources());
  const std::string argEvent = pick(fdp, events());
  const bool hasBundle = fdp.ConsumeBool();
  const std::string bundle = fdp.ConsumeRandomLengthString(24);
  const std::string reply = fdp.ConsumeRandomLengthString(512);
  const std::string input = fdp.ConsumeBytesAsString(fdp.remaining_bytes());

  StderrGuard guard;
  const std::optional<RawObject> raw = RawObject::parse(input);
  const std::optional<Json> doc = readObject(input);
  // The document reader stops at a depth that writing could not walk; the
  // compacting reader, which walks nothing, takes any.
  FUZZ_CHECK(raw.has_value() == doc.has_value() || (raw && depth(raw->text()) > kMaxJsonDepth));
  if (raw && !doc) {
    // Such an event is still classified and forwarded as it came.
    const HookRun run = classifyHook(source, argEvent, *raw);
    FUZZ_CHECK(hookEnvelopeLine(source, run.asks, *raw, nullptr, run.event) || !writable(source) ||
               (!run.event.empty() && !writable(run.event)));
  } else if (raw) {
    FUZZ_CHECK(raw->text().find('\n') == std::string::npos);
    FUZZ_CHECK(readObject(raw->text()) == doc);
    for (const char* key : {"hook_event_name", "hookEventName", "toolCall", "brisel_app"}) {
      const std::string* expected = stringMember(*doc, key);
      const std::optional<std::string> got = raw->stringMember(key);
      FUZZ_CHECK(got.has_value() == (expected != nullptr));
      FUZZ_CHECK(!got || *got == *expected);
      FUZZ_CHECK(raw->has(key) == doc->contains(key));
      FUZZ_CHECK(raw->objectMember(key).has_value() == (objectMember(*doc, key) != nullptr));
    }

    const HookRun run = classifyHook(source, argEvent, *raw);
    // The table decides: only its agents' ask events wait, each always
    // unless the agent has a rule of its own (then only some of its calls).
    const AgentKind* kind = findAgentKind(source);
    if (!kind || kind->askEvent.empty()) {
      FUZZ_CHECK(!run.asks && !run.picksUp);
    } else if (!kind->wouldAsk) {
      FUZZ_CHECK(run.asks == (run.event == kind->askEvent));
    } else {
      FUZZ_CHECK(!run.asks || run.event == kind->askEvent);
    }
    FUZZ_CHECK(!run.picksUp || (kind && run.event == kind->pickupEvent));
    FUZZ_CHECK(run.agy == (kind && kind->fallback));
    FUZZ_CHECK(!run.undecided || (run.asks && kind->undecided));
    if (run.undecided) checkVerdict(*run.undecided);
    if (source == "droid") FUZZ_CHECK(!run.asks || raw->stringMember("tool_name") == kDroidShellTool);
    FUZZ_CHECK(run.waitSeconds == 45);

    const std::optional<std::string> line =
        hookEnvelopeLine(source, run.asks, *raw, hasBundle ? bundle.c_str() : nullptr, run.event);
    const bool canWrite = writable(source) && (!hasBundle || writable(bundle.c_str())) &&
                          (run.event.empty() || writable(run.event));
    FUZZ_CHECK(line.has_value() == canWrite);
    if (line) {
      FUZZ_CHECK(line->back() == '\n' && line->find('\n') == line->size() - 1);
      const std::optional<Json> envelope = readObject(std::string_view(*line).substr(0, line->size() - 1));
      FUZZ_CHECK(envelope && envelope->size() == 3);
      FUZZ_CHECK((*envelope)["source"] == source && (*envelope)["wait"] == run.asks);
      Json expected = *doc;
      if (hasBundle) expected["brisel_app"] = bundle.c_str();
      if (!run.event.empty()) expected["brisel_event"] = run.event;
      FUZZ_CHECK((*envelope)["payload"] == expected);
    }
    checkVerdict(fallbackVerdict(run.event, run.agyTool));
  }

  if (const std::optional<Json> replyObject = readObject(replyLine(reply))) {
    const std::string* decision = stringMember(*replyObject, "decision");
    const bool usable = decision && (*decision == "allow" || *decision == "deny");
    for (const VerdictForm form : {VerdictForm::Antigravity, VerdictForm::Permission, VerdictForm::Behavior,
                                   VerdictForm::ToolDecision, VerdictForm::Reply,
                                   VerdictForm::ToolPolicy, VerdictForm::ToolCall}) {
      const std::optional<Json> verdict = decisionVerdict(form, *replyObject);
      FUZZ_CHECK(verdict.has_value() == usable);
      if (verdict) checkVerdict(*verdict);
    }
  }
  return 0;
}
