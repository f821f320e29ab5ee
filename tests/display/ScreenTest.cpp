// The X11 screen against a real X server (Xvfb, started here): the pixels
// the server holds for a window are the window's surface, the control's
// status display among them; clicks and keys sent as real input through
// XTEST reach the dialogs as the messages they stand for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Control.h"
#include "host/Host.h"
#include "platform/Dialogs.h"
#include "platform/MessageBoxes.h"
#include "platform/Painting.h"
#include "platform/display/X11Screen.h"
#include "tests/PngImage.h"
#include "tests/display/XUser.h"
#include "tests/display/XvfbServer.h"
#include "tests/window/WindowFixture.h"

namespace {

using xtest::XImageRgb;
using xtest::XUser;
using xtest::XvfbServer;

// These are X keysyms, the numbers handed to XUser::Key; 0xff0d is the main Enter key, which the
// keypad's Enter does not share.
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kTab = 0xff09;

// The process id keeps test programs running side by side from overwriting each other's files.
// Within one process the same name gives the same path.
std::string TempPng(const std::string& name) { return "/tmp/orvik-screen-test-" + std::to_string(getpid()) + "-" + name; }

// The window's surface as the platform holds it.
testpng::PngImage SurfaceOf(HWND hwnd) {
  const std::string path = TempPng("surface.png");
  // A failed save gives an image without pixels. Differing answers -1 for an empty one, so a check
  // for 0 differences fails instead of passing on nothing.
  if (!platform::SaveWindowPng(hwnd, path)) return {};
  testpng::PngImage image = testpng::ReadPng(path);
  std::remove(path.c_str());
  return image;
}

// Pixels of `got` from (x, y) that differ from `want`, over want's size.
int Differing(const XImageRgb& got, int x, int y, const testpng::PngImage& want) {
  // -1 means no comparison was possible: `want` is empty or would reach past the right or bottom
  // edge of `got`. At x = 20 in a grab 240 wide, `want` may be at most 220 wide. Negative x or y
  // is not checked for, so callers must pass 0 or more.
  if (want.Empty() || x + want.width > got.width || y + want.height > got.height) return -1;
  int differing = 0;
  for (int row = 0; row < want.height; ++row)
    for (int col = 0; col < want.width; ++col) {
      // The grab holds three bytes a pixel, row after row without padding. In a grab 240 wide,
      // pixel (20, 20) is number 20 * 240 + 20 = 4820 and starts at byte 14460.
      const std::uint8_t* g = &got.rgb[(static_cast<std::size_t>(y + row) * got.width + x + col) * 3];
      if (RGB(g[0], g[1], g[2]) != want.At(col, row)) ++differing;
    }
  return differing;
}

// A screen on the test server for the fixture's windows.
struct OnScreen {
  // A failure leaves `screen` null and the cause in `reason` instead of throwing, so a test must
  // go through SKIP_WITHOUT_SCREEN before it uses `screen` or `user`.
  OnScreen() {
    XvfbServer& server = XvfbServer::Shared();
    if (!server.Started()) {
      reason = server.Reason();
      return;
    }
    screen = platform::X11Screen::Open(server.Display().c_str(), &reason);
    if (!screen) return;
    // The platform gets a plain pointer; ownership stays with this object, whose destructor has to
    // take the pointer back.
    platform::SetScreen(screen.get());
    user = std::make_unique<XUser>(server.Display());
  }
  // This body runs before the members are destroyed, so the platform lets go of the screen while
  // it still exists. The observer goes too, because the tests' observers refer to local variables
  // that are gone once the test returns.
  ~OnScreen() {
    platform::SetScreen(nullptr);
    platform::SetDialogObserver(nullptr);
  }
  std::string reason;
  std::unique_ptr<platform::X11Screen> screen;
  std::unique_ptr<XUser> user;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on with a null screen.
#define SKIP_WITHOUT_SCREEN(s) \
  if (!(s).screen) GTEST_SKIP() << "no X server for this test: " << (s).reason

class ControlOnScreenTest : public windowtest::WindowFixture {};

TEST_F(ControlOnScreenTest, TheServerShowsTheSurfaceAndTheReferenceImages) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  // Shown again with the screen in place, so the form gets its X window.
  ShowWindow(form, SW_HIDE);
  ShowWindow(form, SW_SHOW);
  struct Shown {
    std::int16_t percent;
    const char* status;
  };
  for (const Shown& shown : {Shown{0, "Open comm"}, Shown{50, "Request records"}, Shown{100, "Idle"}}) {
    SCOPED_TRACE(shown.percent);
    // As the reference images were made: a whole repaint, Thin border.
    Set(windowtest::kBorderStyle, 1);
    Session().percent = shown.percent;
    Session().statusText.Assign(shown.status);
    Paint();
    // XUser is made from the display name alone and not from the screen, so the drawing must have
    // reached the server before the grab.
    s.screen->Sync();
    const std::uint32_t window = s.screen->XWindowOf(form);
    ASSERT_NE(window, 0u);
    const XImageRgb got = s.user->Grab(window);
    ASSERT_EQ(got.width, 240);
    ASSERT_EQ(got.height, 100);
    // This compares the server with the surface, the next check compares the server with a stored
    // image. If only the second fails, the surface arrived intact but was painted differently.
    EXPECT_EQ(Differing(got, 0, 0, SurfaceOf(form)), 0);
    const std::string reference = std::string(ORVIK_SOURCE_DIR) + "/tests/window/reference/status-thin-" +
                                  std::to_string(shown.percent) + ".png";
    // The control sits at (20, 20) of the form.
    EXPECT_EQ(Differing(got, 20, 20, testpng::ReadPng(reference)), 0) << reference;
  }
}

TEST_F(ControlOnScreenTest, AWindowShowsItsTitleAndGoesWithItsPlatformWindow) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  ShowWindow(form, SW_HIDE);
  ShowWindow(form, SW_SHOW);
  SetWindowText(form, "Orvik download");
  s.screen->Sync();
  const std::uint32_t window = s.user->FindWindow("Orvik download", 2000);
  // The title is looked up on the server and must lead to the same X window that the screen has
  // for the form.
  ASSERT_EQ(window, s.screen->XWindowOf(form));
  ShowWindow(form, SW_HIDE);
  s.screen->Sync();
  EXPECT_FALSE(s.user->Shows(window));
  ShowWindow(form, SW_SHOW);
  s.screen->Sync();
  // The id found before hiding is asked for again, so showing the form must bring back the same X
  // window and not a new one.
  EXPECT_TRUE(s.user->Shows(window));
  DestroyWindow(form);
  s.screen->Sync();
  EXPECT_FALSE(s.user->Shows(window));
  EXPECT_EQ(s.screen->XWindowOf(form), 0u);
}

// ---- message boxes as dialogs ----

struct Input {
  // `keysym` counts only for Key; the other kinds leave it at 0.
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
  // The test body's OnScreen is destroyed before this runs, so the platform is reset with its
  // screen already taken away.
  ~MessageBoxOnScreenTest() override { platform::ResetPlatform(); }
};

TEST_F(MessageBoxOnScreenTest, KeysClicksAndClosingAnswerTheBox) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  // With MB_OK alone each input here answers IDOK, so only the MB_OKCANCEL rows can show that an
  // input reached the wrong button.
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
    // Differing never returns -2, so this value in a failure means that the observer did not get
    // as far as the comparison.
    int differing = -2;
    std::string title;
    // MessageBox returns only the answer, so the observer must be in place before the call; it is
    // where the test gets hold of the open box.
    platform::SetDialogObserver([&](HWND box) {
      s.screen->Sync();
      const std::uint32_t window = s.screen->XWindowOf(box);
      // Inside a lambda a failed ASSERT leaves only the lambda; the checks after MessageBox still
      // run.
      ASSERT_NE(window, 0u);
      // The pixels are compared before any input goes out, since a key may move the focus and an
      // answer closes the box.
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
    // The icon is a static item as well, so it is told apart by its style and not counted as a
    // line of text.
    if (item.className != platform::kStaticClass || item.style == platform::SS_ICON) continue;
    ++lines;
    EXPECT_LE(item.text.size(), 56u) << item.text;
    EXPECT_LE(item.x + item.cx, t.cx) << item.text;
    // One space is put back for each break, so the result equals `text` only if the breaks fall at
    // spaces and no word is lost or cut.
    joined += (joined.empty() ? "" : " ") + item.text;
  }
  // The text has 102 characters. Breaking after "cannot" gives lines of 55 and 46, both within the
  // 56 allowed, with the space between them dropped.
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(joined, text);
}

// ---- the About box of the control library at design time ----

class AboutOnScreenTest : public ::testing::Test {};

TEST_F(AboutOnScreenTest, EscapeLeavesItOpenAndAClickOnOkClosesIt) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  platform::EventLoop& loop = platform::EventLoop::Current();
  vbhost::Host host;
  // The key and the click travel through a real X server, so the pause and the time limit below
  // have to pass in real time.
  loop.UseRealClock();
  vbhost::ControlLibrary* library = host.LoadControl(ORVIK_LIBRARY_PATH, /*runTime=*/false);
  ASSERT_NE(library, nullptr) << host.LastError();
  vbhost::Form& form = host.CreateForm("Form1", 220, 80);
  vbhost::Control* control = form.PlaceControl(*library->FindModel("Orvik"), 10, 10, 200, 60);
  ASSERT_NE(control, nullptr);

  HWND shown = 0;
  bool openAfterEscape = false;
  int differing = -2;
  platform::SetDialogObserver([&](HWND dialog) {
    shown = dialog;
    s.screen->Sync();
    const std::uint32_t window = s.screen->XWindowOf(dialog);
    ASSERT_NE(window, 0u);
    differing = Differing(s.user->Grab(window), 0, 0, SurfaceOf(dialog));
    s.user->Key(window, kEscape);
    // Once the loop has taken the key in, the OK button is clicked.
    loop.ScheduleAfter(300 * platform::kMillisecond, [&, dialog, window] {
      // `dialog` and `window` are captured by value because the observer has returned by the time
      // this runs; the rest refers to locals of the test, which is still inside RunUntil.
      openAfterEscape = platform::ActiveDialog() == dialog;
      RECT ok;
      GetWindowRect(platform::DialogItem(dialog, IDOK), &ok);
      s.user->Click(window, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    });
  });
  ASSERT_NE(control->ShowPropertyPopup("(About)"), 0);
  // ActiveDialog is 0 before the dialog opens as well as after it closes, so `shown` is needed to
  // keep the loop from ending too early.
  EXPECT_TRUE(loop.RunUntil([&] { return shown != 0 && platform::ActiveDialog() == 0; }, 10 * platform::kSecond));
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(differing, 0);
  // The dialog must be destroyed, not merely hidden.
  EXPECT_FALSE(IsWindow(shown));
}

}  // namespace
