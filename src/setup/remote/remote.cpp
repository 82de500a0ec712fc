#include "setup/remote/remote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "link/endpoint.h"
#include "link/platform.h"
#include "setup/edit/config_file.h"
#include "setup/edit/diff.h"
#include "setup/machine/child.h"
#include "setup/machine/places.h"
#include "setup/remote/relay.h"
#include "setup/remote/launchd_relay.h"
#include "setup/remote/ssh_config.h"

namespace brisel::setup {

namespace {

/// How long the connection of remote add may take: the user may have to
/// type a password or a passphrase.
constexpr int kLoginSeconds = 180;
/// How long the clean step may hold up the user's own connection.
constexpr int kCleanSeconds = 15;

/// The options of every connection brisel-setup makes itself: no forward
/// (so none of ours is bound by it), none of the user's remote commands, no
/// new shared connection.
std::vector<std::string> sshOptions() {
  return {"-T", "-o", "ClearAllForwardings=yes", "-o", "RemoteCommand=none", "-o", "ControlMaster=no",
          "-o", "PermitLocalCommand=no"};
}

std::string sshConfigPath(const Places& places) { return places.home + "/.ssh/config"; }

/// The host part of HOST or USER@HOST: what ssh_config's Host matches.
std::string hostPart(const std::string& target) {
  const size_t at = target.rfind('@');
  return at == std::string::npos ? target : target.substr(at + 1);
}

/// The value of the "brisel-setup KEY VALUE" line in `output` (empty for
/// "brisel-setup KEY").
std::optional<std::string> reported(const std::string& output, const std::string& key) {
  const std::string lead = "brisel-setup " + key;
  for (size_t at = 0; at < output.size();) {
    const size_t eol = std::min(output.find('\n', at), output.size());
    const std::string line = output.substr(at, eol - at);
    if (line == lead) return std::string();
    if (line.rfind(lead + " ", 0) == 0) return line.substr(lead.size() + 1);
    at = eol + 1;
  }
  return std::nullopt;
}

/// A file that holds something besides our blocks gets a backup.
bool holdsTheUsers(const ConfigFile& file) {
  std::string rest = file.text;
  for (const RemoteHost& remote : wiredHosts(file.text, file.shown)) rest = withoutHost(rest, remote.host, file.shown);
  return rest.find_first_not_of(" \t\r\n") != std::string::npos;
}

/// What a root user on the host can add so that the server itself replaces
/// a stale socket and drops a connection whose Mac went away.
std::string serverAdvice(const std::string& host) {
  return "  With root on " + host + ", let its ssh server replace a socket left by a dropped connection and end\n"
         "  a connection whose Mac went to sleep within a minute (then --no-clean spares the extra connection):\n"
         "    printf 'StreamLocalBindUnlink yes\\nClientAliveInterval 15\\nClientAliveCountMax 3\\n' |\n"
         "      sudo tee /etc/ssh/sshd_config.d/brisel.conf && sudo systemctl reload ssh\n";
}

/// Why others could change what `program` runs: it, or a folder above it,
/// belongs to another user than root and this one, or others may write it
/// (a folder with the sticky bit keeps others' hands off our entries; one
/// its group may write stays allowed, as Homebrew's on Intel Macs is).
/// `program` is a real path: each folder is looked at itself (lstat), from
/// the root down. Nothing when only root and this user can.
std::optional<std::string> changeableByOthers(const std::string& program) {
  std::vector<std::string> chain;  // `program`, its folder, ... up to "/"
  for (std::string path = program; !path.empty();) {
    chain.push_back(path);
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string& path = *it;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return path + " belongs to another user";
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
    if ((info.st_mode & S_IWOTH) && !sticky) return "others may write " + path;
  }
  return std::nullopt;
}

/// `path` with every symbolic link resolved, or nothing.
std::optional<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

std::string prepareScript(bool dryRun) {
  std::string script =
      "d=\"$HOME/Library/Application Support/Brisel\"\n"
      "printf 'brisel-setup home %s\\n' \"$HOME\"\n"
      "n=$(( $(printf '%s' \"$d/agents.sock\" | wc -c) ))\n"
      "printf 'brisel-setup bytes %s\\n' \"$n\"\n"
      "[ \"$n\" -le " + std::to_string(kMaxSocketPathBytes) + " ] || exit 0\n";
  if (!dryRun) script += "mkdir -p \"$d\" && chmod 700 \"$d\" && printf 'brisel-setup ready\\n'\n";
  return script;
}

std::string cleanScript() {
  // Connecting without sending a byte tells a live listener from a stale
  // file, and cannot be fooled by another socket's path (perl is on every
  // Debian system, python3 on most others). Without either, the kernel's
  // list of sockets: a listening one (flags 00010000, state 01) with exactly
  // this path. That list still names a listener whose file was replaced, so
  // there a stale file may be kept: the agent's own prompt then stands.
  return "s=\"$HOME/Library/Application Support/Brisel/agents.sock\"\n"
         "[ -S \"$s\" ] || exit 0\n"
         "if command -v perl >/dev/null 2>&1; then\n"
         "  perl -MSocket -e 'socket(my $c, AF_UNIX, SOCK_STREAM, 0) or exit 2; $SIG{ALRM} = sub { exit 2 }; alarm 3;"
         " connect($c, pack_sockaddr_un($ARGV[0])) and exit 0; exit($!{ECONNREFUSED} ? 1 : 2)' \"$s\"\n"
         "elif command -v python3 >/dev/null 2>&1; then\n"
         "  python3 -c 'import socket, sys\n"
         "c = socket.socket(socket.AF_UNIX); c.settimeout(3)\n"
         "try: c.connect(sys.argv[1])\n"
         "except ConnectionRefusedError: sys.exit(1)\n"
         "except Exception: sys.exit(2)' \"$s\"\n"
         "else\n"
         "  [ -r /proc/net/unix ] || exit 0\n"
         "  while read -r num ref proto flags type st inode path; do\n"
         "    [ \"$flags\" = 00010000 ] && [ \"$st\" = 01 ] && [ \"$path\" = \"$s\" ] && exit 0\n"
         "  done </proc/net/unix\n"
         "  false\n"
         "fi\n"
         "[ $? = 1 ] && rm -f \"$s\"\n"
         "exit 0\n";
}

bool makeSocketFolder(const Places& places, std::ostream& out, std::ostream& err) {
  const std::string socket = socketPath(places.home);
  const std::string folder = socket.substr(0, socket.rfind('/'));
  const std::string shown = shortPath(folder, places.home);
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if ((info.st_mode & 077) == 0) return true;
    if (::chmod(folder.c_str(), 0700) != 0) {
      err << "brisel-setup: " << shown << ": cannot make it private: " << std::strerror(errno) << "\n";
      return false;
    }
    out << "made " << shown << " private (0700): a forward from the Mac binds the app's socket there\n";
    return true;
  }
  if (!createSocketFolder(places.home) || ::chmod(folder.c_str(), 0700) != 0) {
    err << "brisel-setup: " << shown << ": cannot create: " << std::strerror(errno) << "\n";
    return false;
  }
  out << "created " << shown << " (0700): a forward from the Mac binds the app's socket there "
      << "(brisel-setup remote add HOST, on the Mac)\n";
  return true;
}

int remoteAdd(const Places& places, const RemoteRequest& request, std::ostream& out, std::ostream& err) {
  const std::string host = hostPart(request.target);
  if (request.target.starts_with('-')) {
    err << "brisel-setup: " << request.target << ": not a host (it would be read as an option of ssh)\n";
    return 2;
  }
  if (!plainHostName(host)) {
    err << "brisel-setup: " << request.target
        << ": not a host name ssh_config can match (letters, digits, '.', '-' and '_'); give the host, or an alias "
           "from ~/.ssh/config\n";
    return 2;
  }
  // ssh runs it before each connection, and launchd for each forwarded
  // one: the file itself, wherever a link to it points, is checked and
  // stored.
  const std::optional<std::string> real = realPath(request.setup);
  if (!real) {
    err << "brisel-setup: " << request.setup << ": cannot resolve: " << std::strerror(errno)
        << "; nothing was written\n";
    return 1;
  }
  const std::string& setup = *real;
  if (const std::optional<std::string> why = changeableByOthers(setup)) {
    err << "brisel-setup: " << setup << ": ssh and launchd would run it for every connection, and " << *why
        << "; install brisel-setup where only you and root can change it; nothing was written\n";
    return 1;
  }
  const std::optional<std::string> ssh = findOnPath("ssh");
  if (!ssh) {
    err << "brisel-setup: no ssh on PATH\n";
    return 1;
  }
  ConfigFile file;
  std::string after;
  try {
    file = readConfig(sshConfigPath(places), places.home);
    checkWritable(file);
    (void)wiredHosts(file.text, file.shown);
  } catch (const SetupError& e) {
    err << "brisel-setup: " << e.what() << "\n";
    return 1;
  }
  std::string clean;
  if (request.clean) {
    if (std::optional<std::string> why = unquotable(setup);
        why || setup.find_first_of("'%") != std::string::npos) {
      err << "brisel-setup: " << setup << ": ssh_config cannot run it before each connection ("
          << why.value_or("it holds a quote or a percent sign")
          << "); install brisel-setup elsewhere, or add --no-clean\n";
      return 1;
    }
    clean = "'" + setup + "' remote clean " + host;
  }

  // One connection that forwards nothing: it learns the home folder there
  // and makes the socket's folder, private to the user.
  ChildOptions login;
  login.input = prepareScript(request.dryRun);
  login.seconds = kLoginSeconds;
  login.showErrors = true;
  login.env = {std::string(kCleaningVariable) + "=1"};
  std::vector<std::string> args = sshOptions();
  args.push_back("--");
  args.push_back(request.target);
  args.push_back("sh");
  const ChildResult result = runChild(*ssh, args, login);
  if (!result.finished || result.status != 0) {
    err << "brisel-setup: ssh " << request.target << " "
        << (result.finished ? "failed (exit status " + std::to_string(result.status) + ")" : "did not finish")
        << "; nothing was written\n";
    return 1;
  }
  const std::optional<std::string> home = reported(result.output, "home");
  const std::optional<std::string> bytes = reported(result.output, "bytes");
  if (!home || !bytes || home->empty() || home->front() != '/') {
    err << "brisel-setup: " << request.target
        << " did not run brisel-setup's commands (they need a POSIX sh there); nothing was written\n";
    return 1;
  }
  const std::string remoteSocket = socketPath(*home);
  if (remoteSocket.size() > kMaxSocketPathBytes) {
    err << "brisel-setup: " << request.target << ": the app's socket there, " << remoteSocket << ", has "
        << remoteSocket.size() << " bytes, more than " << kMaxSocketPathBytes
        << ": no socket can be bound at it (a shorter home folder there would do); nothing was written\n";
    return 1;
  }
  if (const std::optional<std::string> why = unquotable(remoteSocket)) {
    err << "brisel-setup: " << request.target << ": the app's socket there, " << remoteSocket
        << ", cannot be written in ~/.ssh/config: " << *why << "; nothing was written\n";
    return 1;
  }
  if (!request.dryRun && !reported(result.output, "ready")) {
    err << "brisel-setup: " << request.target << ": cannot create ~/Library/Application Support/Brisel there"
        << "; nothing was written\n";
    return 1;
  }

  // The Mac's end: the relay's socket when it listens (ssh then has no
  // complaint to print while the app is not running), else the app's.
  bool relay = relayListening(places.home);
  std::string relayError;
  if (!relay && !request.dryRun && startRelayAgent(places.home, setup, relayError)) {
    relay = relayListening(places.home);
  }
  RemoteHost remote;
  remote.host = host;
  remote.remoteSocket = remoteSocket;
  remote.localSocket = relay ? std::string(kRelayRelativePath) : std::string(kSocketRelativePath);
  remote.cleanCommand = clean;
  try {
    after = withHost(file.text, remote, file.shown);
    if (request.dryRun) {
      if (after == file.text) out << host << ": nothing to change\n";
      else out << unifiedDiff(file.text, after, file.shown, !file.exists);
      return 0;
    }
    if (after == file.text) {
      out << host << ": already wired in " << file.shown << "\n";
    } else {
      replaceConfig(file, after, places.home + "/.ssh", holdsTheUsers(file), 0600, 0700);
      out << host << ": " << (file.exists ? "updated " : "created ") << file.shown << ": ssh " << host
          << " forwards " << remoteSocket << " there to ~/" << remote.localSocket << " here\n";
    }
  } catch (const SetupError& e) {
    err << "brisel-setup: " << e.what() << "\n";
    return 1;
  }
  out << host << ": " << *home << "/Library/Application Support/Brisel there is ready (mode 0700)\n";
  if (!relayError.empty()) {
    out << host << ": warning: the relay could not start (" << relayError
        << "); while Brisel is not running ssh prints \"connect to ... failed\" into the terminal\n";
  }
  if (request.clean) {
    out << host << ": before each connection, ssh removes a socket that a dropped connection left there\n";
  }
  out << serverAdvice(host);
  out << host << ": reconnect (ssh " << request.target << ") and run brisel-setup install and doctor there\n";
  return 0;
}

int remoteRemove(const Places& places, const RemoteRequest& request, std::ostream& out, std::ostream& err) {
  const std::string host = hostPart(request.target);
  try {
    const ConfigFile file = readConfig(sshConfigPath(places), places.home);
    const std::string after = withoutHost(file.text, host, file.shown);
    if (request.dryRun) {
      if (after == file.text) out << host << ": nothing to remove\n";
      else out << unifiedDiff(file.text, after, file.shown, false, after.empty());
      return 0;
    }
    if (after == file.text) {
      out << host << ": nothing to remove\n";
      return 0;
    }
    checkWritable(file);
    replaceConfig(file, after, places.home + "/.ssh", holdsTheUsers(file), 0600, 0700);
    out << host << ": " << (after.empty() ? "removed " : "updated ") << file.shown << "\n";
    if (wiredHosts(after, file.shown).empty()) stopRelayAgent(places.home);
  } catch (const SetupError& e) {
    err << "brisel-setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int remoteStatus(const Places& places, std::ostream& out, std::ostream& err) {
  try {
    const ConfigFile file = readConfig(sshConfigPath(places), places.home);
    const std::vector<RemoteHost> hosts = wiredHosts(file.text, file.shown);
    if (hosts.empty()) {
      out << "no host wired in " << file.shown << " (brisel-setup remote add HOST)\n";
      return 0;
    }
    for (const RemoteHost& remote : hosts) {
      out << remote.host << ": " << remote.remoteSocket << " there, forwarded to ~/" << remote.localSocket
          << " here" << (remote.cleanCommand.empty() ? "" : "; stale sockets there removed before each connection")
          << "\n";
    }
  } catch (const SetupError& e) {
    err << "brisel-setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int remoteClean(const std::string& host) {
  if (::getenv(kCleaningVariable) != nullptr) return 1;
  const std::optional<std::string> ssh = findOnPath("ssh");
  if (!ssh || !plainHostName(host)) return 1;
  ChildOptions quiet;
  quiet.input = cleanScript();
  quiet.seconds = kCleanSeconds;
  quiet.env = {std::string(kCleaningVariable) + "=1"};
  quiet.ownGroup = true;  // a ProxyCommand's children go with ssh at the time limit
  std::vector<std::string> args = sshOptions();
  for (const char* option : {"BatchMode=yes", "ConnectTimeout=5", "LogLevel=QUIET"}) {
    args.push_back("-o");
    args.push_back(option);
  }
  args.push_back("--");
  args.push_back(host);
  args.push_back("sh");
  (void)runChild(*ssh, args, quiet);
  return 1;
}

int remoteRelay() {
  if (const std::optional<std::string> home = homeDirectory()) relayConnection(STDIN_FILENO, STDOUT_FILENO, *home);
  return 0;
}

}  // namespace brisel::setup
