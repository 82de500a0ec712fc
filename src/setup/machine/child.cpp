#include "setup/machine/child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/stdio.h"

namespace brisel::setup {

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
  ChildResult result;
  int in[2], out[2];
  if (::pipe(in) != 0) return result;
  if (::pipe(out) != 0) {
    ::close(in[0]), ::close(in[1]);
    return result;
  }
  // Built before fork: the child only execs.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return result;
  }
  if (pid == 0) {
    if (options.ownGroup) ::setpgid(0, 0);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (!options.showErrors) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
    }
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    for (const std::string& pair : options.env) ::putenv(const_cast<char*>(pair.c_str()));
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (options.ownGroup) ::setpgid(pid, pid);  // whichever of the two runs first
  ::close(in[0]);
  ::close(out[1]);
  (void)writeAll(in[1], options.input);
  ::close(in[1]);
  for (int waited = 0; waited < options.seconds * 10;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0) {
      ++waited;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.finished = true;
      break;
    }
    result.output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (!result.finished) ::kill(options.ownGroup ? -pid : pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.finished && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else result.finished = false;
  return result;
}

}  // namespace brisel::setup
