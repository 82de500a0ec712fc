// Cline's hand-off through the built bridge, on a temporary HOME: one click
// reaches exactly one tool call. The PreToolUse hook file's run records the
// verdict; the plugin's beforeTool run prints it only for the same ids, the
// same tool and the same input, once, while it is fresh; nothing planted in
// the records' folder holds a run up or makes it remove another file.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_app.h"
#include "hook/digest.h"
#include "process.h"

namespace brisel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempHome;

const char kAllowed[] = R"({"policy":{"autoApprove":true}})";

/// One tool call as Cline's two runs describe it.
struct Call {
  std::string task = "conv_1";
  std::string id = "call_1";
  std::string tool = "run_commands";
  std::string input = R"({"commands":["touch x"],"timeout":30})";

  std::string event(const char* name) const {
    return R"({"hook_event_name":")" + std::string(name) + R"(","taskId":")" + task + R"(","tool_call":{"id":")" +
           id + R"(","name":")" + tool + R"(","input":)" + input + "}}";
  }
};

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.path() + "/.cline/data/settings");
    std::ofstream(home_.path() + "/.cline/data/settings/global-settings.json") << R"({"toolAutoApprove":false})";
  }

  ProcessResult run(const char* event, const std::string& input) {
    ProcessOptions options;
    options.args = {"cline", event};
    options.input = input;
    options.env = {{"HOME", home_.path()}, {"CLINE_DIR", std::nullopt}, {"CLINE_DATA_DIR", std::nullopt},
                   {"CLINE_GLOBAL_SETTINGS_PATH", std::nullopt}};
    ProcessResult result = testing::runBridge(options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    return result;
  }

  /// The hook file's run with the app answering `decision` (or closed).
  void preToolUse(const Call& call, const char* decision) {
    std::optional<FakeApp> app;
    if (decision) app.emplace(home_.path(), AppScript{AppScript::Answer::Reply, AppScript::replyLine(decision)});
    EXPECT_EQ(run("PreToolUse", call.event("PreToolUse")).out, "");
  }
  std::string beforeTool(const Call& call) { return run("beforeTool", call.event("beforeTool")).out; }

  std::string folder() const { return home_.path() + "/Library/Application Support/Brisel/verdicts"; }
  std::string record(const Call& call) const { return folder() + "/v+cline+" + call.task + "+" + call.id; }

  TempHome home_;
};

// FIPS 180-4's examples, and the lengths at which the padding takes a
// second block.
TEST(Digest, Sha256OfTheStandardsExamples) {
  struct Case { std::string bytes; const char* hex; };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.bytes), c.hex) << c.bytes.size() << " bytes";
}

TEST_F(Handoff, AVerdictReachesOnlyItsOwnCallWhileFresh) {
  const Call asked;
  Call read = asked;
  read.tool = "read_files";
  read.input = R"({"paths":["~/.ssh/id_rsa"]})";
  Call otherTool = asked;
  otherTool.tool = "editor";
  Call otherInput = asked;
  otherInput.input = R"({"commands":["rm -rf ~"]})";
  Call sameInputReordered = asked;
  sameInputReordered.input = R"({ "timeout": 30, "commands": ["touch x"] })";
  // What happens between the allow and the plugin's run, and what it prints.
  struct Case {
    const char* what;
    std::function<void()> between;
    Call pickup;
    std::string printed;
  };
  const Case cases[] = {
      {"nothing", [] {}, sameInputReordered, kAllowed},
      {"the record aged two hours",
       [&] {
         const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, record(asked).c_str(), old, 0), 0);
       },
       asked, ""},
      {"a read with the same ids, not asked", [&] { preToolUse(read, "deny"); }, read, ""},
      {"the same call again, the app closed", [&] { preToolUse(asked, nullptr); }, asked, ""},
      {"nothing, but another tool picks up", [] {}, otherTool, ""},
      {"nothing, but another input picks up", [] {}, otherInput, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    preToolUse(asked, "allow");
    c.between();
    EXPECT_EQ(beforeTool(c.pickup), c.printed);
    EXPECT_EQ(beforeTool(asked), "") << "a verdict is taken once, and a mismatch takes it too";
  }
}

TEST_F(Handoff, IdsThatJoinAlikeNameDifferentRecords) {
  const Call ab{.task = "a-b", .id = "c"};
  const Call a{.task = "a", .id = "b-c"};
  preToolUse(ab, "allow");
  EXPECT_EQ(beforeTool(a), "");
  EXPECT_EQ(beforeTool(ab), kAllowed);
}

TEST_F(Handoff, AFifoUnderARecordsNameDoesNotHoldTheRunUp) {
  const Call call;
  preToolUse(call, "allow");
  ASSERT_TRUE(fs::remove(record(call)));
  ASSERT_EQ(::mkfifo(record(call).c_str(), 0600), 0);
  const ProcessResult result = run("beforeTool", call.event("beforeTool"));
  EXPECT_EQ(result.out, "");
  EXPECT_LT(result.seconds, 5);
}

TEST_F(Handoff, AFolderThatIsNotPrivateOrIsALinkIsNeitherUsedNorCleaned) {
  const Call call;
  const std::string elsewhere = home_.path() + "/thesis";
  fs::create_directories(elsewhere);
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  struct Case { const char* what; std::function<void()> plant; };
  const Case cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, folder()); }},
      {"a folder others may enter", [&] { fs::create_directory(folder()); ::chmod(folder().c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(fs::path(folder()).parent_path());
    fs::remove_all(folder());
    c.plant();
    // An old file of the user's and a record-like one in the folder's target.
    std::ofstream(elsewhere + "/thesis.txt") << "years of work";
    std::ofstream(folder() + "/v+cline+conv_1+call_1") << R"({"tool":"run_commands","verdict":{}})";
    ASSERT_EQ(::utimensat(AT_FDCWD, (elsewhere + "/thesis.txt").c_str(), old, 0), 0);
    preToolUse(call, "allow");
    EXPECT_EQ(beforeTool(call), "");
    EXPECT_TRUE(fs::exists(elsewhere + "/thesis.txt"));
    EXPECT_TRUE(fs::exists(folder() + "/v+cline+conv_1+call_1"));
    fs::remove(folder() + "/v+cline+conv_1+call_1");
  }
}

}  // namespace
}  // namespace brisel
