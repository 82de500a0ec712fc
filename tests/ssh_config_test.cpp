// The block brisel-setup keeps in ~/.ssh/config, and the ssh server's
// settings doctor reads: as text, without ssh.
#include <gtest/gtest.h>

#include "setup/edit/config_file.h"
#include "setup/remote/launchd_relay.h"
#include "setup/remote/ssh_config.h"
#include "setup/remote/sshd_settings.h"

namespace brisel::setup {
namespace {

RemoteHost devbox(const std::string& clean = "'/usr/bin/brisel-setup' remote clean devbox") {
  return {"devbox", "/home/me/Library/Application Support/Brisel/agents.sock",
          "Library/Application Support/Brisel/agents.sock", clean};
}

TEST(SshConfig, AddThenRemoveGivesBackTheFileByteForByte) {
  // Files that end with and without a newline, with a blank line, empty,
  // and one that already has another host's block.
  const RemoteHost other{"gpu", "/u/x/Library/Application Support/Brisel/agents.sock",
                         "Library/Application Support/Brisel/relay.sock", ""};
  const std::string withOther = withHost("Host *\n  ForwardAgent no\n", other, "c");
  for (const std::string& before : {std::string(), std::string("Host a\n  User b\n"), std::string("Host a\n  User b"),
                                   std::string("Host a\n\n"), std::string("\n"), withOther}) {
    const std::string added = withHost(before, devbox(), "c");
    ASSERT_NE(added, before);
    EXPECT_EQ(added.compare(0, before.size(), before), 0) << "the user's text stays first, as it was";
    EXPECT_EQ(withHost(added, devbox(), "c"), added) << "adding again changes nothing";
    EXPECT_EQ(withoutHost(added, "devbox", "c"), before);
    EXPECT_EQ(withoutHost(before, "devbox", "c"), before);
  }
  // Another block before or after ours stays when ours goes.
  const std::string both = withHost(withHost("Host a\n", devbox(), "c"), other, "c");
  EXPECT_EQ(withoutHost(both, "devbox", "c"), withHost("Host a\n", other, "c"));
  EXPECT_EQ(withoutHost(withoutHost(both, "devbox", "c"), "gpu", "c"), "Host a\n");
}

TEST(SshConfig, BlockReadsBackAndReplacesItselfInPlace) {
  const std::string text = withHost("Host a\n", devbox(), "c") + "Host z\n";
  const std::vector<RemoteHost> hosts = wiredHosts(text, "c");
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].host, "devbox");
  EXPECT_EQ(hosts[0].remoteSocket, devbox().remoteSocket);
  EXPECT_EQ(hosts[0].localSocket, devbox().localSocket);
  EXPECT_EQ(hosts[0].cleanCommand, devbox().cleanCommand);
  // Without the clean step: the same place, the user's line after it kept.
  const std::string changed = withHost(text, devbox(""), "c");
  EXPECT_EQ(changed, withHost("Host a\n", devbox(""), "c") + "Host z\n");
  EXPECT_EQ(changed.find("Match originalhost"), std::string::npos);
  // A literal % in a path is doubled for ssh, and read back as one.
  RemoteHost percent = devbox();
  percent.remoteSocket = "/home/100%/Library/Application Support/Brisel/agents.sock";
  const std::string written = withHost("", percent, "c");
  EXPECT_NE(written.find("RemoteForward \"/home/100%%/Library/Application Support/Brisel/agents.sock\" "
                         "\"%d/Library/Application Support/Brisel/agents.sock\"\n"),
            std::string::npos) << written;
  EXPECT_EQ(wiredHosts(written, "c")[0].remoteSocket, percent.remoteSocket);
}

TEST(SshConfig, DamagedBlocksAreRefusedNamingTheFile) {
  const std::string block = remoteBlock(devbox());
  const std::string first = block.substr(0, block.find('\n') + 1);
  const std::string rest = block.substr(first.size());
  for (const std::string& broken : {first, rest, block + block, first + first + rest}) {
    EXPECT_THROW(wiredHosts(broken, "~/.ssh/config"), SetupError) << broken;
    EXPECT_THROW(withHost(broken, devbox(), "~/.ssh/config"), SetupError);
    EXPECT_THROW(withoutHost(broken, "devbox", "~/.ssh/config"), SetupError);
  }
  try {
    wiredHosts(first, "~/.ssh/config");
  } catch (const SetupError& e) {
    EXPECT_STREQ(e.what(), "~/.ssh/config: brisel-setup's block for devbox has no last line");
  }
}

TEST(SshConfig, WhatCannotStandInIt) {
  EXPECT_TRUE(plainHostName("dev-box_2.example.com"));
  for (const char* host : {"", "-oProxyCommand=x", "a b", "a\"b", "*", "a,b", "a@b"}) {
    EXPECT_FALSE(plainHostName(host)) << host;
  }
  EXPECT_FALSE(unquotable("/home/Anna Maria/x").has_value());
  for (const char* path : {"/a\"b", "/a\\b", "/a$b", "/a\nb"}) EXPECT_TRUE(unquotable(path).has_value()) << path;
}

TEST(SshdSettings, FirstValueOutsideMatchWins) {
  const std::vector<std::string> config = {
      "# drop-in\nstreamlocalbindunlink=yes\n",
      "Include /etc/ssh/sshd_config.d/*.conf\nStreamLocalBindUnlink no\nClientAliveInterval 0\n"
      "Match User git\n  ClientAliveInterval 30\n"};
  EXPECT_EQ(sshdSetting(config, "StreamLocalBindUnlink"), "yes");
  EXPECT_EQ(sshdSetting(config, "ClientAliveInterval"), "0");
  EXPECT_EQ(sshdSetting(config, "ClientAliveCountMax"), std::nullopt);
  EXPECT_EQ(sshdSetting({"Match all\nStreamLocalBindUnlink yes\n"}, "StreamLocalBindUnlink"), std::nullopt);
  EXPECT_EQ(sshdSetting({"ClientAliveInterval = 15\n"}, "clientaliveinterval"), "15");
}

// launchd starts the relay for each connection to its socket (inetd's way),
// which only the user can open; paths are XML text.
TEST(RelayAgent, PlistRunsTheRelayForEachConnection) {
  const std::string plist = relayAgentPlist("/Users/a&b/bin/brisel-setup",
                                            "/Users/a&b/Library/Application Support/Brisel/relay.sock");
  for (const char* part : {
           "<key>Label</key>\n  <string>brisel-setup.relay</string>",
           "<array>\n    <string>/Users/a&amp;b/bin/brisel-setup</string>\n    <string>remote</string>\n"
           "    <string>relay</string>\n  </array>",
           "<key>inetdCompatibility</key>\n  <dict>\n    <key>Wait</key>\n    <false/>",
           "<key>SockPathName</key>\n      <string>/Users/a&amp;b/Library/Application Support/Brisel/relay.sock</string>",
           "<key>SockPathMode</key>\n      <integer>384</integer>"}) {
    EXPECT_NE(plist.find(part), std::string::npos) << part << "\n" << plist;
  }
  EXPECT_EQ(plist.find("a&b"), std::string::npos);
}

}  // namespace
}  // namespace brisel::setup
