#include "setup/remote/launchd_relay.h"

#include <unistd.h>

#include "link/endpoint.h"
#include "link/platform.h"
#include "setup/machine/child.h"
#include "setup/edit/config_file.h"
#include "setup/remote/relay.h"

namespace brisel::setup {

namespace {

std::string xmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

constexpr const char kLaunchctl[] = "/bin/launchctl";

std::string domain() { return "gui/" + std::to_string(::getuid()); }

}  // namespace

std::string relayAgentPlist(const std::string& setup, const std::string& socket) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n"
             "<dict>\n"
             "  <key>Label</key>\n"
             "  <string>") +
         kRelayAgentLabel +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>\n"
         "    <string>" +
         xmlText(setup) +
         "</string>\n"
         "    <string>remote</string>\n"
         "    <string>relay</string>\n"
         "  </array>\n"
         "  <key>inetdCompatibility</key>\n"
         "  <dict>\n"
         "    <key>Wait</key>\n"
         "    <false/>\n"
         "  </dict>\n"
         "  <key>Sockets</key>\n"
         "  <dict>\n"
         "    <key>Listeners</key>\n"
         "    <dict>\n"
         "      <key>SockFamily</key>\n"
         "      <string>Unix</string>\n"
         "      <key>SockPathName</key>\n"
         "      <string>" +
         xmlText(socket) +
         "</string>\n"
         "      <key>SockPathMode</key>\n"
         "      <integer>384</integer>\n"  // 0600
         "    </dict>\n"
         "  </dict>\n"
         "</dict>\n"
         "</plist>\n";
}

bool startRelayAgent(const std::string& home, const std::string& setup, std::string& error) {
  if (!appRunsHere() || ::access(kLaunchctl, X_OK) != 0) return false;
  const std::string path = home + "/" + kRelayAgentRelativePath;
  // launchd binds the socket beside the app's, in a folder that must be
  // there (the app makes it; before its first start, we do).
  const std::string socket = home + "/" + kRelayRelativePath;
  (void)createSocketFolder(home);
  try {
    const ConfigFile file = readConfig(path, home);
    const std::string text = relayAgentPlist(setup, socket);
    if (file.text != text) replaceConfig(file, text, home + "/Library/LaunchAgents", false);
  } catch (const SetupError& e) {
    error = e.what();
    return false;
  }
  // Loaded already with an older file: load it again.
  (void)runChild(kLaunchctl, {"bootout", domain() + "/" + kRelayAgentLabel}, {});
  const ChildResult loaded = runChild(kLaunchctl, {"bootstrap", domain(), path}, {});
  if (!loaded.finished || loaded.status != 0) {
    error = "launchctl bootstrap " + domain() + " " + shortPath(path, home) + " failed";
    return false;
  }
  return true;
}

void stopRelayAgent(const std::string& home) {
  const std::string path = home + "/" + kRelayAgentRelativePath;
  if (::access(path.c_str(), F_OK) != 0) return;
  (void)runChild(kLaunchctl, {"bootout", domain() + "/" + kRelayAgentLabel}, {});
  ::unlink(path.c_str());
}

}  // namespace brisel::setup
