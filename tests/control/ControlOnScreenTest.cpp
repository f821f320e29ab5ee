// The control on the tests' X server (Xvfb, started here): the pixels the
// server holds for the form are its surface and, where the control sits,
// the reference images at 0, 50 and 100 %; the About box that the (About)
// property opens at design time stays open on Escape and closes with a real
// click on its OK button.
#include <gtest/gtest.h>

#include <string>

#include "host/Control.h"
#include "host/Host.h"
#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "tests/control/ControlWindowFixture.h"
#include "tests/support/OnScreen.h"
#include "tests/support/ResultAssertions.h"

namespace {

using xtest::Differing;
using xtest::OnScreen;
using xtest::SurfaceOf;
using xtest::XImageRgb;

constexpr std::uint32_t kEscape = 0xff1b;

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
    Set(ORVIK_PROP_BORDERSTYLE, 1);
    Session().ShowProgress(shown.percent, shown.status);
    Paint();
    s.screen->Sync();
    const std::uint32_t window = s.screen->XWindowOf(form);
    ASSERT_NE(window, 0u);
    const XImageRgb got = s.user->Grab(window);
    ASSERT_EQ(got.width, 240);
    ASSERT_EQ(got.height, 100);
    EXPECT_EQ(Differing(got, 0, 0, SurfaceOf(form)), 0);
    const std::string reference = std::string(ORVIK_SOURCE_DIR) + "/tests/control/reference/status-thin-" +
                                  std::to_string(shown.percent) + ".png";
    // The control sits at (20, 20) of the form.
    EXPECT_EQ(Differing(got, 20, 20, testpng::ReadPng(reference)), 0) << reference;
  }
}

// ---- the About box of the control library at design time ----

class AboutOnScreenTest : public ::testing::Test {};

TEST_F(AboutOnScreenTest, EscapeLeavesItOpenAndAClickOnOkClosesIt) {
  OnScreen s;
  SKIP_WITHOUT_SCREEN(s);
  platform::EventLoop& loop = platform::EventLoop::Current();
  vbhost::Host host;
  loop.UseRealClock();
  const Result<vbhost::ControlLibrary*> library = host.LoadControl(ORVIK_LIBRARY_PATH, /*runTime=*/false);
  ASSERT_TRUE(Succeeded(library));
  vbhost::Form& form = host.CreateForm("Form1", 220, 80);
  const Result<vbhost::Control*> placed = form.PlaceControl(*(*library)->FindModel("Orvik"), 10, 10, 200, 60);
  ASSERT_TRUE(Succeeded(placed));
  vbhost::Control* control = *placed;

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
      openAfterEscape = platform::ActiveDialog() == dialog;
      RECT ok;
      GetWindowRect(platform::DialogItem(dialog, IDOK), &ok);
      s.user->Click(window, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    });
  });
  ASSERT_NE(control->ShowPropertyPopup("(About)"), 0);
  EXPECT_TRUE(loop.RunUntil([&] { return shown != 0 && platform::ActiveDialog() == 0; }, 10 * platform::kSecond));
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(IsWindow(shown));
}

}  // namespace
