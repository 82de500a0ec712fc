#include "link/relay_above.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

#include "link/platform.h"

namespace brisel {

std::optional<pid_t> relayNamed(std::string_view value) {
  long long pid = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
  if (error != std::errc() || end != value.data() + value.size() || pid <= 1 || pid != static_cast<pid_t>(pid)) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

bool isAncestor(pid_t relay) {
  // A process tree is shallow; the bound only guards against a loop read
  // while processes come and go.
  pid_t at = ::getppid();
  for (int depth = 0; depth < 256 && at > 1; ++depth) {
    if (at == relay) return true;
    at = parentOf(at);
  }
  return false;
}

bool underRelay() {
  const char* value = std::getenv(kRelayVariable);
  const std::optional<pid_t> relay = value ? relayNamed(value) : std::nullopt;
  return relay && isAncestor(*relay);
}

}  // namespace brisel
