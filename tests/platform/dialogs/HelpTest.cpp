// The help engine: topics by key from our help file format, the contents,
// and what it shows when the file or the key is missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/loop/EventLoop.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/Help.h"
#include "platform/user/User.h"
#include "tests/support/TempDir.h"

namespace {

// Asks the help engine for topics through WinHelp and checks the text it shows. Each test gets a
// small help file of its own, and captured mode records the calls so that their text can be
// compared. Key makes the usual request and returns the newest record. A malformed request returns
// 0 and leaves no record, whereas a missing file or topic counts as success and is explained in
// the text shown.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetHelpMode(platform::HelpMode::Captured);
    ASSERT_TRUE(temp.Ok());
    dir = temp.Path();
    file = temp.Write("TEST.HLP", "# remark\n@title Test Help\n@index\nAll topics.\n@topic vStart\nStarts it.\n"
                                  "@topic (About)\nAbout it.\n");
  }
  void TearDown() override { platform::ResetPlatform(); }
  const platform::HelpCall& Key(const char* key) {
    const FARPTR ref = MakeFarPointer(key);
    EXPECT_EQ(WinHelp(5, file.c_str(), HELP_KEY, ref), 1);
    // Released only after WinHelp has returned, since the call reads the key through this
    // reference.
    ReleaseFarPointer(ref);
    return platform::HelpCalls().back();
  }
  TempDir temp;
  std::string dir, file;
};

TEST_F(HelpTest, ShowsTheTopicOfTheKeyExactly) {
  EXPECT_EQ(Key("vStart").shown, "Help: Test Help - vStart\nStarts it.\n");
  EXPECT_EQ(Key("(About)").shown, "Help: Test Help - (About)\nAbout it.\n");
  // Keys compare exactly.
  EXPECT_NE(Key("vstart").shown.find("No topic for the key \"vstart\""), std::string::npos);
}

TEST_F(HelpTest, ShowsTheContentsAndQuitsQuietly) {
  EXPECT_EQ(WinHelp(5, file.c_str(), HELP_INDEX, 0), 1);
  EXPECT_EQ(platform::HelpCalls().back().shown, "Help: Test Help - Contents\nAll topics.\n");
  EXPECT_EQ(WinHelp(5, file.c_str(), HELP_QUIT, 0), 1);
  EXPECT_EQ(platform::HelpCalls().back().command, HELP_QUIT);
  // Quitting is recorded like any other call, but with no text.
  EXPECT_EQ(platform::HelpCalls().back().shown, "");
}

TEST_F(HelpTest, AMissingFileIsReportedInTheHelpWindow) {
  // Key takes the path from this member, so changing it redirects the request.
  file = dir + "/MISSING.HLP";
  EXPECT_NE(Key("vStart").shown.find("cannot open the help file"), std::string::npos);
}

TEST_F(HelpTest, BadRequestsAreRefused) {
  EXPECT_EQ(WinHelp(5, file.c_str(), HELP_KEY, 0), 0);   // no key
  EXPECT_EQ(WinHelp(5, file.c_str(), 0x7777, 0), 0);     // unknown command
  EXPECT_TRUE(platform::HelpCalls().empty());
}

TEST_F(HelpTest, TextOutsideATopicMakesTheFileUnreadable) {
  // The temporary stream closes at the end of the statement, so the new text is in the file before
  // it is read.
  std::ofstream(file) << "stray text\n@topic vStart\nx\n";
  const Result<platform::HelpFile> help = platform::ReadHelpFile(file);
  EXPECT_FALSE(help.Ok());
  // The error names the line at fault, here the first.
  EXPECT_NE(help.Error().find(":1:"), std::string::npos) << help.Error();
}

TEST_F(HelpTest, ShowModeWritesToStandardOutput) {
  platform::SetHelpMode(platform::HelpMode::Show);
  testing::internal::CaptureStdout();
  Key("vStart");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Help: Test Help - vStart\nStarts it.\n");
}

}  // namespace
