// Message boxes and beeps in their three modes.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "tests/support/PseudoTerminal.h"

namespace {

using platform::MessageBoxMode;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    saved_ = platform::GetMessageBoxMode();
  }
  void TearDown() override {
    platform::SetMessageBoxMode(saved_);
    platform::ResetPlatform();
  }
  MessageBoxMode saved_ = MessageBoxMode::NonInteractive;
};

TEST_F(MessageBoxTest, CapturedBoxesAndBeepsAreRecordedInOrder) {
  platform::SetMessageBoxMode(MessageBoxMode::Captured);
  MessageBeep(0xFFFF);
  EXPECT_EQ(MessageBox(0, "COM ERROR! Orvik reader time-out", "ERROR", MB_ICONSTOP | MB_OK), IDOK);
  EXPECT_EQ(MessageBox(0x0123, nullptr, nullptr, MB_OKCANCEL), IDOK);
  const auto& boxes = platform::CapturedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, 0);
  EXPECT_EQ(boxes[0].caption, "ERROR");
  EXPECT_EQ(boxes[0].text, "COM ERROR! Orvik reader time-out");
  EXPECT_EQ(boxes[0].type, MB_ICONSTOP | MB_OK);
  EXPECT_EQ(boxes[1].owner, 0x0123);
  EXPECT_EQ(boxes[1].text, "");
  EXPECT_EQ(platform::CapturedBeeps(), (std::vector<UINT>{0xFFFF}));
}

TEST_F(MessageBoxTest, CapturedAnswerIsChosenPerBoxAndResetClearsEverything) {
  platform::SetMessageBoxMode(MessageBoxMode::Captured);
  platform::SetMessageBoxAnswer([](const platform::ShownMessageBox& box) -> std::int16_t {
    return box.caption == "Question" ? IDCANCEL : IDOK;
  });
  int observed = 0;
  platform::SetMessageBoxObserver([&](const platform::ShownMessageBox&) { ++observed; });
  EXPECT_EQ(MessageBox(0, "?", "Question", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "!", "Note", MB_OK), IDOK);
  EXPECT_EQ(observed, 2);
  platform::ResetPlatform();
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  EXPECT_EQ(MessageBox(0, "?", "Question", MB_OKCANCEL), IDOK);
  EXPECT_EQ(observed, 2);
}

TEST_F(MessageBoxTest, NonInteractiveBoxIsWrittenToStandardError) {
  platform::SetMessageBoxMode(MessageBoxMode::NonInteractive);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "ORVIK ERROR! Invalid wand ID. Valid are 0-65535", "ERROR", MB_ICONSTOP), IDOK);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("ERROR"), std::string::npos);
  EXPECT_NE(written.find("ORVIK ERROR! Invalid wand ID. Valid are 0-65535"), std::string::npos);
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

TEST_F(MessageBoxTest, InteractiveBoxDoesNotWaitWhenStandardInputIsNoTerminal) {
  // Standard input becomes a pipe that nobody writes to: a read would block.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedIn = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  platform::SetMessageBoxMode(MessageBoxMode::Interactive);
  testing::internal::CaptureStderr();
  const std::int16_t answer = MessageBox(0, "text", "caption", MB_OK);
  const std::string written = testing::internal::GetCapturedStderr();
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(answer, IDOK);
  EXPECT_NE(written.find("text"), std::string::npos);
}

// The program can take a box's line: shown in its own way, or left out as
// a repeat, in which case the box does not wait for Enter even on a
// terminal.
TEST_F(MessageBoxTest, AWriterTakesTheLineAndALeftOutBoxDoesNotWait) {
  std::vector<std::string> lines;
  platform::SetMessageBoxWriter([&](const std::string& line) {
    lines.push_back(line);
    return lines.size() == 1;
  });
  platform::SetMessageBoxMode(MessageBoxMode::NonInteractive);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "STRLEN ERROR i > 3000", nullptr, MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lines, std::vector<std::string>{"[message] STRLEN ERROR i > 3000"});

  // Standard input on a terminal that holds one Enter: a box that waited
  // would prompt and take it.
  PseudoTerminal pty;
  const int terminal = pty.OpenTerminal();
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(write(pty.Master(), "\n", 1), 1);
  const int savedIn = dup(STDIN_FILENO);
  dup2(terminal, STDIN_FILENO);
  platform::SetMessageBoxMode(MessageBoxMode::Interactive);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "STRLEN ERROR i > 3000", nullptr, MB_OK), IDOK);
  const std::string written = testing::internal::GetCapturedStderr();
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  close(terminal);
  EXPECT_EQ(written.find("press Enter"), std::string::npos) << written;
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
