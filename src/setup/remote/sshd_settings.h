// What the ssh server of this machine is set to do with forwarded sockets
// and silent clients, as far as its configuration files can be read
// without root: for doctor on a machine that agents reach the notch from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brisel::setup {

/// The value of `keyword` (case-insensitive) that sshd takes from `texts`,
/// read in order: the first one given outside a Match block; nothing when
/// none gives it.
std::optional<std::string> sshdSetting(const std::vector<std::string>& texts, const std::string& keyword);

/// The server's configuration files as Debian and macOS lay them out (the
/// drop-in folder first, as its Include stands at the top of the main
/// file); empty when the main file cannot be read.
std::vector<std::string> readSshdConfig(const std::string& dir = "/etc/ssh");

}  // namespace brisel::setup
