// Message boxes and beeps in their three modes.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/Screen.h"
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

// A program in captured mode for months: the lists keep the newest boxes
// and beeps only, in order, and count the ones let go.
TEST_F(MessageBoxTest, CapturedListsKeepTheNewestAndStaySmall) {
  platform::SetMessageBoxMode(MessageBoxMode::Captured);
  const std::size_t shown = platform::kCapturedKept * 3 + 7;
  for (std::size_t i = 0; i < shown; ++i) {
    MessageBox(0, std::to_string(i).c_str(), "ERROR", MB_OK);
    MessageBeep(static_cast<UINT>(i));
  }
  const auto& boxes = platform::CapturedMessageBoxes();
  ASSERT_EQ(boxes.size(), platform::kCapturedKept);
  EXPECT_EQ(boxes.front().text, std::to_string(shown - platform::kCapturedKept));
  EXPECT_EQ(boxes.back().text, std::to_string(shown - 1));
  ASSERT_EQ(platform::CapturedBeeps().size(), platform::kCapturedKept);
  EXPECT_EQ(platform::CapturedBeeps().back(), static_cast<UINT>(shown - 1));
  EXPECT_EQ(platform::CapturedDropped(), 2 * (shown - platform::kCapturedKept));
  platform::ClearCapturedMessageBoxes();
  EXPECT_EQ(platform::CapturedDropped(), 0u);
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

// A screen that answers every modal box with OK at once, and counts them.
class AnsweringScreen : public platform::Screen {
 public:
  void WindowShown(HWND) override {}
  void WindowHidden(HWND) override {}
  void WindowChanged(HWND) override {}
  void WindowDestroyed(HWND) override {}
  void SurfaceChanged(HWND) override {}
  bool WaitModal(HWND box, const std::function<bool()>& done) override {
    shown.push_back(box);
    SendMessage(box, WM_COMMAND, IDOK, 0);
    return done();
  }
  std::vector<HWND> shown;
};

TEST_F(MessageBoxTest, OnAScreenARunOfIdenticalBoxesIsShownOnceWhileFolding) {
  platform::SetMessageBoxMode(MessageBoxMode::NonInteractive);
  AnsweringScreen screen;
  platform::SetScreen(&screen);
  int observed = 0;
  platform::SetMessageBoxObserver([&](const platform::ShownMessageBox&) { ++observed; });
  auto shownFor = [&](const std::vector<std::pair<const char*, UINT>>& boxes) {
    screen.shown.clear();
    for (const auto& [text, type] : boxes) EXPECT_EQ(MessageBox(0, text, "", type), IDOK);
    return screen.shown.size();
  };
  const std::pair<const char*, UINT> strlen{"STRLEN ERROR i > 3000", MB_OK};
  const std::pair<const char*, UINT> other{"COM ERROR! Device unavailable", MB_OK | MB_ICONSTOP};
  const std::pair<const char*, UINT> question{"Go on?", MB_OKCANCEL};

  // Without folding every box waits for its answer, as the control's always did.
  EXPECT_EQ(shownFor({strlen, strlen, strlen}), 3u);

  platform::FoldRepeatedMessageBoxes(true);
  EXPECT_EQ(shownFor(std::vector(3000, strlen)), 1u);
  EXPECT_EQ(observed, 3 + 3000) << "the program still hears of every box";
  // The run goes on until a different box ends it; the repeated one is then
  // shown again.
  EXPECT_EQ(shownFor({strlen, other, other, strlen}), 2u);
  // A box that asks something is always asked.
  EXPECT_EQ(shownFor({question, question}), 2u);
  // Switching folding on again starts afresh.
  EXPECT_EQ(shownFor({strlen}), 1u);
  platform::FoldRepeatedMessageBoxes(true);
  EXPECT_EQ(shownFor({strlen, strlen}), 1u);
  // A reset switches it off.
  platform::ResetPlatform();
  platform::SetMessageBoxMode(MessageBoxMode::NonInteractive);
  platform::SetScreen(&screen);
  EXPECT_EQ(shownFor({strlen, strlen}), 2u);
  platform::SetScreen(nullptr);
}

}  // namespace
