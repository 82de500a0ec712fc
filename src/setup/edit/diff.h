// A unified diff of two texts, as `diff -u` prints it, for --dry-run.
#pragma once

#include <string>

namespace brisel::setup {

/// The unified diff (three lines of context) that turns `before` into
/// `after`, with `label` in both file headers; `/dev/null` stands for the
/// old side when `created` and for the new side when `removed`. Empty when
/// the texts are equal.
std::string unifiedDiff(const std::string& before, const std::string& after,
                        const std::string& label, bool created, bool removed = false);

}  // namespace brisel::setup
