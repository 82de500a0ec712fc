// The exchange with the app over one connection: the envelope line the
// bridge sends, and the reply line it reads back when it waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "json/raw_object.h"

namespace brisel {

/// The envelope {"source","wait","payload"} as one line ending in a line
/// feed, for a payload given as compact JSON text; nothing when it cannot be
/// written as JSON.
std::optional<std::string> envelopeLine(std::string_view source, bool wait,
                                        std::string_view payload);

/// The envelope line of a hook run in three pieces, so that a large event
/// goes to the socket from where it was read: `head`, then `event` (which
/// points into the hook event object), then `tail`, line feed included.
struct HookEnvelope {
  std::string head;
  std::string_view event;
  std::string tail;
};

/// The envelope of a hook run: the hook event object with "brisel_app" set
/// to `bundleId` when there is one and "brisel_event" set to `event` when
/// not empty, in place of members of those names. Nothing when it cannot be
/// written as JSON. Valid while `hookEvent` is.
std::optional<HookEnvelope> hookEnvelope(std::string_view source, bool wait,
                                         const RawObject& hookEvent,
                                         const char* bundleId,
                                         std::string_view event);

/// The same envelope joined into one line.
std::optional<std::string> hookEnvelopeLine(std::string_view source, bool wait,
                                            const RawObject& hookEvent,
                                            const char* bundleId,
                                            std::string_view event);

/// Writes the whole envelope line to the connected socket. The outcome is
/// not examined: a peer that has gone away only loses the line.
void sendLine(int fd, std::string_view line);
void sendEnvelope(int fd, const HookEnvelope& envelope);

/// How long a question waits for each read of the user's decision, in
/// seconds: a hook run's, and brisel-acp's question to the app.
inline constexpr int64_t kDecisionWaitSeconds = 45;

/// The most the bridge reads of a reply without finding its line feed: far
/// more than any real reply (an "updatedInput" may carry a whole file), and
/// a bound on memory against an app that sends bytes without end.
inline constexpr size_t kMaxReplyBytes = size_t{64} << 20;

/// Waits for the app's reply on `fd`, with `seconds` as the time-out of each
/// read, until a line feed arrives or reading ends. Returns every byte read;
/// nothing at all once more than `limit` bytes came without a line feed,
/// which no reply can be.
std::string receiveReply(int fd, int64_t seconds, size_t limit = kMaxReplyBytes);

/// The reply line: the bytes before the first line feed, or all of them.
std::string_view replyLine(std::string_view received);

/// The reply object of `received` bytes, or nothing when the reply line is
/// not a JSON object.
std::optional<Json> replyObject(std::string_view received);

}  // namespace brisel
