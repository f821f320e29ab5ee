// The X11 screen against a real X server (Xvfb, started here): a window's
// title and life on the server, and message boxes shown as dialogs, their
// pixels read back from the server and answered with real input (XTEST).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "tests/support/OnScreen.h"

namespace {

using xtest::Differing;
using xtest::OnScreen;
using xtest::SurfaceOf;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kTab = 0xff09;

class WindowOnScreenTest : public ::testing::Test {
 protected:
  WindowOnScreenTest() {
    platform::ResetPlatform();
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "ScreenTestWindow";
    RegisterClass(&wc);
  }
  ~WindowOnScreenTest() override { platform::ResetPlatform(); }
};

TEST_F(WindowOnScreenTest, AWindowShowsItsTitleAndGoesWithItsPlatformWindow) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  const HWND form = CreateWindow("ScreenTestWindow", "Orvik download", WS_OVERLAPPED | WS_VISIBLE, 30, 40, 120, 50,
                                 0, 0, 0, nullptr);
  // A window without area has no X window until it gets one.
  const HWND empty = CreateWindow("ScreenTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0, 0, 0, nullptr);
  s.screen->Sync();
  EXPECT_EQ(s.screen->XWindowOf(empty), 0u);
  const std::uint32_t window = s.user->FindWindow("Orvik download", 2000);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(window, s.screen->XWindowOf(form));
  const xtest::XImageRgb got = s.user->Grab(window);
  EXPECT_EQ(got.width, 120);
  EXPECT_EQ(got.height, 50);
  EXPECT_EQ(Differing(got, 0, 0, SurfaceOf(form)), 0);
  SetWindowText(form, "Orvik initialize");
  ShowWindow(form, SW_HIDE);
  s.screen->Sync();
  EXPECT_FALSE(s.user->Shows(window));
  ShowWindow(form, SW_SHOW);
  s.screen->Sync();
  EXPECT_EQ(s.user->FindWindow("Orvik initialize", 2000), window);
  DestroyWindow(form);
  s.screen->Sync();
  EXPECT_FALSE(s.user->Shows(window));
  EXPECT_EQ(s.screen->XWindowOf(form), 0u);
}

TEST_F(WindowOnScreenTest, AServerThatGoesAwayEndsTheScreenAndNotTheProgram) {
  xtest::XvfbServer own;  // a server of its own, to stop in the middle
  if (!own.Started()) GTEST_SKIP() << "no X server for this test: " << own.Reason();
  Result<std::unique_ptr<platform::X11Screen>> opened = platform::X11Screen::Open(own.Display().c_str());
  ASSERT_TRUE(opened) << opened.Error();
  std::unique_ptr<platform::X11Screen> screen = std::move(*opened);
  platform::SetScreen(screen.get());
  int lost = 0;
  screen->OnLost([&] { ++lost; });
  const HWND form = CreateWindow("ScreenTestWindow", "Form1", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 120, 50, 0, 0, 0,
                                 nullptr);
  screen->Sync();
  ASSERT_NE(screen->XWindowOf(form), 0u);

  platform::SetMessageBoxMode(platform::MessageBoxMode::NonInteractive);
  own.Stop();
  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  // The loop hears of it on the connection's descriptor.
  EXPECT_TRUE(loop.RunUntil([&] { return screen->Lost(); }, 5 * platform::kSecond));
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(platform::CurrentScreen(), nullptr);
  // The window lives on in its surface; a box takes its terminal form.
  InvalidateRect(form, nullptr, 1);
  UpdateWindow(form);
  screen->Flush();
  EXPECT_EQ(MessageBox(0, "COM ERROR! Device unavailable", "ERROR", MB_OK | MB_ICONSTOP), IDOK);
  EXPECT_TRUE(IsWindow(form));
  EXPECT_EQ(lost, 1);
}

// ---- message boxes as dialogs ----

struct Input {
  enum Kind { Key, ClickOk, ClickCancel, Close } kind;
  std::uint32_t keysym = 0;
};

struct BoxCase {
  const char* how;
  UINT type;
  std::vector<Input> inputs;
  std::int16_t answer;
};

class MessageBoxOnScreenTest : public ::testing::Test {
 protected:
  MessageBoxOnScreenTest() {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::NonInteractive);
  }
  ~MessageBoxOnScreenTest() override { platform::ResetPlatform(); }
};

TEST_F(MessageBoxOnScreenTest, KeysClicksAndClosingAnswerTheBox) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  const BoxCase cases[] = {
      {"Enter presses OK", MB_OK | MB_ICONSTOP, {{Input::Key, kReturn}}, IDOK},
      {"a click on OK", MB_OK | MB_ICONSTOP, {{Input::ClickOk}}, IDOK},
      // Without a Cancel button, Escape and closing answer OK.
      {"Escape, no Cancel button", MB_OK, {{Input::Key, kEscape}}, IDOK},
      {"closed, no Cancel button", MB_OK, {{Input::Close}}, IDOK},
      {"Escape", MB_OKCANCEL, {{Input::Key, kEscape}}, IDCANCEL},
      {"closed", MB_OKCANCEL | MB_ICONQUESTION, {{Input::Close}}, IDCANCEL},
      {"a click on Cancel", MB_OKCANCEL, {{Input::ClickCancel}}, IDCANCEL},
      // Tab moves the focus to Cancel, and round to OK again.
      {"Tab, Enter", MB_OKCANCEL, {{Input::Key, kTab}, {Input::Key, kReturn}}, IDCANCEL},
      {"Tab, Tab, Enter", MB_OKCANCEL, {{Input::Key, kTab}, {Input::Key, kTab}, {Input::Key, kReturn}}, IDOK},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.how);
    int differing = -2;
    std::string title;
    platform::SetDialogObserver([&](HWND box) {
      s.screen->Sync();
      const std::uint32_t window = s.screen->XWindowOf(box);
      ASSERT_NE(window, 0u);
      differing = Differing(s.user->Grab(window), 0, 0, SurfaceOf(box));
      for (const Input& in : c.inputs) {
        auto centre = [&](std::int16_t id) {
          RECT r;
          GetWindowRect(platform::DialogItem(box, id), &r);
          s.user->Click(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        };
        if (in.kind == Input::Key) s.user->Key(window, in.keysym);
        if (in.kind == Input::ClickOk) centre(IDOK);
        if (in.kind == Input::ClickCancel) centre(IDCANCEL);
        if (in.kind == Input::Close) s.user->Close(window);
      }
    });
    EXPECT_EQ(MessageBox(0, "COM ERROR! Device unavailable", "ERROR", c.type), c.answer);
    EXPECT_EQ(differing, 0) << "the box on the server is not its surface";
    EXPECT_EQ(platform::ActiveDialog(), 0);
  }
}

TEST_F(MessageBoxOnScreenTest, ALongTextIsWrappedIntoLinesThatFitTheBox) {
  const std::string text =
      "ORVIK ERROR! The reader program file is missing, cannot be read, or holds no valid program line at all";
  const platform::DialogTemplate t = platform::MessageBoxTemplate(text, "ERROR", MB_OK | MB_ICONSTOP);
  std::string joined;
  int lines = 0;
  for (const auto& item : t.items) {
    if (item.className != platform::kStaticClass || item.style == platform::SS_ICON) continue;
    ++lines;
    EXPECT_LE(item.text.size(), 56u) << item.text;
    EXPECT_LE(item.x + item.cx, t.cx) << item.text;
    joined += (joined.empty() ? "" : " ") + item.text;
  }
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(joined, text);
}

}  // namespace
