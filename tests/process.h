// Runs the built brisel-bridge as an agent would: arguments, environment and
// standard input given, standard output, standard error and status captured.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brisel::testing {

/// What one run of a program gave back.
struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;     ///< Exit status, or -1 when it did not exit normally.
  int signal = 0;      ///< The signal that ended it, if one did.
  double seconds = 0;  ///< Wall time of the run.
  long peakKilobytes = 0;  ///< Its peak resident memory (ru_maxrss).
};

/// How to run it.
struct ProcessOptions {
  std::vector<std::string> args;       ///< Arguments after the program name.
  std::string input;                   ///< Bytes written to standard input.
  std::map<std::string, std::optional<std::string>> env;  ///< Set, or unset.
  bool closeStdoutEarly = false;  ///< Close our end of its stdout at once.
  bool stdinClosed = false;       ///< Start it with descriptor 0 closed.
  int maxFiles = 0;  ///< When set, the limit on its open descriptors.
  std::string cwd;   ///< When set, the folder it starts in.
};

/// Paths of the built bridge and setup tool.
const char* bridgePath();
const char* setupPath();

/// Runs `program` with `options`; the environment is this process's, with
/// the entries of `options.env` set or removed.
ProcessResult runProgram(const std::string& program, const ProcessOptions& options);

/// Runs the bridge.
inline ProcessResult runBridge(const ProcessOptions& options) {
  return runProgram(bridgePath(), options);
}

/// For a child forked by a test running as root: a socket listening at
/// `path` as the user nobody (uid 65534). It is bound as root and listens
/// as nobody, since a listener has the credentials of the process that
/// called listen(). The child exits with status 1 when that fails.
int listenAsNobody(const std::string& path);

/// A fresh temporary directory, removed with its contents on destruction.
class TempHome {
 public:
  /// `length` pads the path to exactly that many bytes when given.
  explicit TempHome(size_t length = 0);
  ~TempHome();
  const std::string& path() const { return path_; }

 private:
  std::string root_;
  std::string path_;
};

}  // namespace brisel::testing
