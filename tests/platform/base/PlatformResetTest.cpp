// The platform's one reset: the stages in their order, handlers of a library
// going with it, and handlers registered during a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LocalTime.h"
#include "platform/user/User.h"
#include "platform/user/WindowManager.h"

namespace {

using platform::EventLoop;
using platform::ResetStage;

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class PlatformResetTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps windows and a virtual clock from passing between tests.
  // Registered handlers survive a reset, so the one in TearDown runs them again after the test
  // body has returned.
  void SetUp() override { platform::ResetPlatform(); }
  void TearDown() override { platform::ResetPlatform(); }

  static HWND MakeWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "ResetTestWindow";
    RegisterClass(&wc);
    return CreateWindow("ResetTestWindow", "w", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
};

TEST_F(PlatformResetTest, AClientsHandlerRunsAfterTheWindowsWentAndBeforeTheLoopIsCleared) {
  struct Seen {
    int windows = -1;
    bool virtualClock = false;
    bool ran = false;
  };
  // Static because the handler outlives this test body and still writes here on later resets; the
  // assignment below clears what earlier resets left.
  static Seen seen;
  seen = Seen{};
  // Keeps a repeated run in the same process from registering the handler a second time.
  static bool registered = false;
  if (!registered) {
    registered = true;
    platform::OnPlatformReset([] {
      seen.ran = true;
      seen.windows = platform::WindowCount();
      seen.virtualClock = EventLoop::Current().IsVirtual();
    });
  }
  ASSERT_NE(MakeWindow(), 0);
  // The virtual clock is the marker: while the handler still sees it, the loop has not been
  // cleared.
  EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  platform::ResetPlatform();
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.windows, 0) << "windows are destroyed before anything else is cleared";
  EXPECT_TRUE(seen.virtualClock) << "the loop is cleared last";
  EXPECT_FALSE(EventLoop::Current().IsVirtual());
  EXPECT_EQ(platform::WindowCount(), 0);
}

TEST_F(PlatformResetTest, ALibrarysHandlersGoWithItAndThePlatformsStay) {
  static std::vector<std::string> ran;
  ran.clear();
  constexpr HINSTANCE kLibrary = 0x4711;
  platform::BeginModuleLoad(kLibrary);
  platform::OnPlatformReset([] { ran.push_back("library"); });
  // A facility first touched while a library loads still belongs to the platform.
  platform::OnPlatformReset(ResetStage::kTables, [] { ran.push_back("facility"); });
  platform::EndModuleLoad();
  platform::OnPlatformReset([] { ran.push_back("program"); });

  platform::ResetPlatform();
  // Registered as library, facility, program, but the facility runs last: its kTables stage comes
  // after the stage of handlers registered without one, which keep their order among themselves.
  EXPECT_EQ(ran, (std::vector<std::string>{"library", "program", "facility"}));

  ran.clear();
  // Only the handler registered without a stage during the load goes; the kTables one from the
  // same load stays.
  platform::DropResetHandlersOf(kLibrary);
  platform::ResetPlatform();
  EXPECT_EQ(ran, (std::vector<std::string>{"program", "facility"}));
}

TEST_F(PlatformResetTest, AHandlerRegisteredDuringAResetRunsFromTheNextOne) {
  static int outer = 0;
  static int inner = 0;
  outer = inner = 0;
  platform::OnPlatformReset([] {
    // Only the first call registers the inner handler, so the second reset brings outer to 2 and
    // inner to 1.
    if (outer++ == 0) platform::OnPlatformReset([] { ++inner; });
  });
  platform::ResetPlatform();
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);
  platform::ResetPlatform();
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
}

}  // namespace
