// A SHA-256 digest, written out in hexadecimal: what ties a recorded verdict
// to the one tool call it was given for, without keeping the call's input
// (a command, a file's new text) on disk.
#pragma once

#include <string>
#include <string_view>

namespace brisel {

/// The SHA-256 digest of `bytes`, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace brisel
