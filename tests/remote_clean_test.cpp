// What brisel-setup's remote commands run on the host, on real sockets: the
// clean step removes a socket nobody listens on and never one that accepts,
// whatever else listens with a path like it; its ssh, with a proxy
// command's children, ends at its time limit; and a host that ssh would
// read as an option is refused.
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "link/endpoint.h"
#include "process.h"
#include "setup/machine/child.h"
#include "setup/remote/remote.h"

namespace brisel::setup {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::TempHome;

/// A Unix-domain socket bound at `path` (relative to the working folder
/// when not absolute), listening unless `listens` is false, then closed
/// unless kept: a closed one leaves its file behind, as a dropped forward
/// does.
int bound(const std::string& path, bool listens) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  EXPECT_LT(path.size(), sizeof addr.sun_path) << path;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path << ": " << std::strerror(errno);
  if (listens) {
    EXPECT_EQ(::listen(fd, 8), 0);
  }
  return fd;
}

TEST(RemoteClean, RemovesOnlyASocketNobodyListensOn) {
  TempHome home;
  const std::string socket = socketPath(home.path());
  // Where the script finds no perl nor python3: a folder with rm alone.
  const std::string bare = home.path() + "/bare-bin";
  fs::create_directories(bare);
  fs::create_symlink(fs::canonical("/bin/rm"), bare + "/rm");
  std::vector<int> open;
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool kept;           ///< With a tool to connect with.
    bool keptFromList;   ///< With the kernel's list alone.
  };
  const Case cases[] = {
      {"a stale socket", [&] { ::close(bound(socket, false)); }, false, false},
      {"a live listener", [&] { open.push_back(bound(socket, true)); }, true, true},
      {"a listener whose file was replaced by a stale one",
       [&] {
         open.push_back(bound(socket, true));
         fs::remove(socket);
         ::close(bound(socket, false));
       },
       false, true},
      {"a stale socket, and elsewhere a listener whose path ends with a space and ours",
       [&] {
         ::close(bound(socket, false));
         // Bound relative to a folder of its own: "x <our path>".
         const fs::path decoy = home.path() + "/decoy";
         fs::create_directories(decoy / ("x " + fs::path(socket).parent_path().string()).substr(0));
         const fs::path back = fs::current_path();
         fs::current_path(decoy);
         open.push_back(bound("x " + socket, true));
         fs::current_path(back);
       },
       false, false},
      {"no socket, a plain file", [&] { std::ofstream(socket) << "mine"; }, true, true},
  };
  for (const bool fromList : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fromList ? ", from the kernel's list" : ", by connecting"));
      fs::remove_all(home.path() + "/Library");
      fs::remove_all(home.path() + "/decoy");
      fs::create_directories(fs::path(socket).parent_path());
      c.plant();
      ProcessOptions run;
      run.args = {"-s"};
      run.input = cleanScript();
      run.env = {{"HOME", home.path()}};
      if (fromList) run.env["PATH"] = bare;
      const testing::ProcessResult r = testing::runProgram("/bin/sh", run);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(fs::exists(fs::symlink_status(socket)), fromList ? c.keptFromList : c.kept);
      for (const int fd : open) ::close(fd);
      open.clear();
    }
  }
}

TEST(RemoteClean, ItsConnectionEndsWithEveryProcessItStartedAtTheTimeLimit) {
  TempHome home;
  const std::string pids = home.path() + "/pids";
  ChildOptions options;
  options.seconds = 1;
  options.ownGroup = true;
  // A program that starts a helper of its own, as ssh starts a proxy command.
  const ChildResult result =
      runChild("/bin/sh", {"-c", "sleep 60 & echo $! >'" + pids + "'; sleep 60"}, options);
  EXPECT_FALSE(result.finished);
  std::ifstream file(pids);
  pid_t helper = 0;
  ASSERT_TRUE(file >> helper);
  // Gone, or ended and waiting for whoever adopted it to collect it.
  const auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid, name, state;
    if (!(stat >> pid >> name >> state)) return ::kill(helper, 0) == 0;  // no /proc: ask the kernel
    return state != "Z";
  };
  for (int i = 0; i < 50 && running(); ++i) ::usleep(20000);
  EXPECT_FALSE(running()) << "the helper outlived its program";
}

TEST(RemoteAdd, AHostThatReadsAsAnOptionIsRefused) {
  TempHome home;
  const std::string planted = home.path() + "/pwned";
  ProcessOptions run;
  run.args = {"remote", "add", "--", "-oProxyCommand=touch " + planted + "@h"};
  run.env = {{"HOME", home.path()}};
  const testing::ProcessResult r = testing::runProgram(testing::setupPath(), run);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "brisel-setup: -oProxyCommand=touch " + planted +
                       "@h: not a host (it would be read as an option of ssh)\n");
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_FALSE(fs::exists(home.path() + "/.ssh/config"));
}

// ssh runs the stored brisel-setup before each connection: one that others
// could replace is not stored, whether it is run itself or through a
// symbolic link from a folder of the user's own.
TEST(RemoteAdd, ABriselSetupOthersCouldReplaceIsNotWired) {
  TempHome home;
  const std::string folder = fs::canonical(home.path()).string() + "/shared";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  fs::copy_file(testing::setupPath(), folder + "/brisel-setup");
  fs::create_directories(home.path() + "/bin");
  fs::create_symlink(folder + "/brisel-setup", home.path() + "/bin/brisel-setup");
  for (const std::string& program : {folder + "/brisel-setup", home.path() + "/bin/brisel-setup"}) {
    ProcessOptions run;
    run.args = {"remote", "add", "devbox"};
    run.env = {{"HOME", home.path()}};
    const testing::ProcessResult r = testing::runProgram(program, run);
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_EQ(r.err, "brisel-setup: " + folder + "/brisel-setup: ssh and launchd would run it for every connection, "
                     "and others may write " + folder +
                     "; install brisel-setup where only you and root can change it; nothing was written\n")
        << program;
    EXPECT_FALSE(fs::exists(home.path() + "/.ssh/config")) << program;
  }
}

}  // namespace
}  // namespace brisel::setup
