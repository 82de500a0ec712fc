// Running another program from brisel-setup: the bridge for doctor's ping,
// ssh for the remote commands. Input from a string, output collected, a
// time limit.
#pragma once

#include <string>
#include <vector>

namespace brisel::setup {

/// What a program is given, and how long it may take.
struct ChildOptions {
  std::string input;                ///< Its standard input, then end of file.
  int seconds = 5;                  ///< Killed when still running after this.
  bool showErrors = false;          ///< Its standard error goes to ours, else nowhere.
  std::vector<std::string> env;     ///< NAME=VALUE set for it besides ours.
  /// In a process group of its own, all of which is killed at the time
  /// limit (a proxy command's children too). Only for a program that asks
  /// nothing at the terminal: outside the terminal's group it could not.
  bool ownGroup = false;
};

/// How a program ended.
struct ChildResult {
  bool finished = false;  ///< It started and exited in time.
  int status = -1;        ///< Its exit status; -1 when killed or not started.
  std::string output;     ///< Its standard output.
};

/// Runs `program` (an absolute path) with `args`.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options);

}  // namespace brisel::setup
