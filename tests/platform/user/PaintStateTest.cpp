// Update regions and when windows are asked to paint.

#include "tests/platform/user/WindowFixture.h"

namespace {

using testwin::CurrentBehaviour;
using testwin::Log;
using testwin::MessagesOf;
using testwin::WindowTest;

class PaintTest : public WindowTest {
 protected:
  // Runs the loop until it has nothing left (bounded), then forgets the log.
  void Settle() {
    // The condition is never true, so the pump ends only when nothing is left or the second is up.
    // The first paints of new windows are then done, and later log entries come from the test
    // itself.
    loop().RunUntil([] { return false; }, platform::kSecond);
    Log().clear();
  }
  static RECT UpdateOf(HWND hwnd, BOOL* erase = nullptr) {
    // Starts with values that no update area can have, so a call that leaves the rectangle
    // unwritten is noticed.
    RECT r{-1, -1, -1, -1};
    GetUpdateRect(hwnd, &r, erase);
    return r;
  }
};

TEST_F(PaintTest, NewVisibleWindowNeedsAWholeErasedPaint) {
  const HWND hwnd = MakeTop(WS_VISIBLE, 200, 100);
  BOOL erase = 0;
  EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, &erase));
  EXPECT_EQ(UpdateOf(hwnd), (RECT{0, 0, 200, 100}));
  EXPECT_TRUE(erase);
  loop().RunUntil([&] { return !MessagesOf(hwnd, {WM_PAINT}).empty(); }, platform::kSecond);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, nullptr));
  EXPECT_EQ(UpdateOf(hwnd), (RECT{}));
}

TEST_F(PaintTest, InvalidRectanglesUniteClippedToTheClientArea) {
  const HWND hwnd = MakeTop(WS_VISIBLE, 200, 100);
  Settle();
  struct Step {
    RECT rect;
    BOOL erase;
    RECT update;
    BOOL eraseAfter;
  };
  // The steps build on each other, and the area is kept as one bounding rectangle: {10,10,20,20}
  // with {50,5,60,15} gives {10,5,60,20}, gap included. Each rectangle is clipped first, so
  // {-10,-10,5,5} adds only {0,0,5,5}. Once set, the erase flag stays set through steps that do
  // not ask for it.
  const Step steps[] = {
      {{10, 10, 20, 20}, 0, {10, 10, 20, 20}, 0},
      {{50, 5, 60, 15}, 0, {10, 5, 60, 20}, 0},
      {{-10, -10, 5, 5}, 1, {0, 0, 60, 20}, 1},
      {{300, 300, 400, 400}, 0, {0, 0, 60, 20}, 1},  // outside: no change
      {{190, 90, 250, 150}, 0, {0, 0, 200, 100}, 1},
  };
  for (const Step& s : steps) {
    InvalidateRect(hwnd, &s.rect, s.erase);
    BOOL erase = -1;
    EXPECT_EQ(UpdateOf(hwnd, &erase), s.update) << s.rect.left << "," << s.rect.top;
    EXPECT_EQ(erase, s.eraseAfter);
  }
}

TEST_F(PaintTest, ValidateRectShrinksOrClearsTheUpdateArea) {
  const HWND hwnd = MakeTop(WS_VISIBLE, 200, 100);
  Settle();
  struct Case {
    RECT validate;
    BOOL stillInvalid;
    RECT update;
  };
  // What remains must again be one rectangle, so validating cuts only where a full band along an
  // edge goes. Without its top 30 rows the area is {0,30,200,100}, while a hole in the middle
  // changes nothing.
  const Case cases[] = {
      {{0, 0, 200, 100}, 0, {}},
      {{0, 0, 200, 30}, 1, {0, 30, 200, 100}},    // a band across the top
      {{150, 0, 200, 100}, 1, {0, 0, 150, 100}},  // a band down the right
      {{50, 50, 60, 60}, 1, {0, 0, 200, 100}},    // a hole: kept whole
  };
  for (const Case& c : cases) {
    InvalidateRect(hwnd, nullptr, 1);
    ValidateRect(hwnd, &c.validate);
    EXPECT_EQ(GetUpdateRect(hwnd, nullptr, nullptr), c.stillInvalid);
    EXPECT_EQ(UpdateOf(hwnd), c.update);
    ValidateRect(hwnd, nullptr);
  }
}

TEST_F(PaintTest, PaintWaitsUntilThePostedMessagesAreHandled) {
  const HWND hwnd = MakeTop();
  Settle();
  InvalidateRect(hwnd, nullptr, 0);
  PostMessage(hwnd, WM_USER, 1, 0);
  PostMessage(hwnd, WM_USER, 2, 0);
  loop().RunUntil([] { return false; }, platform::kSecond);
  // The window was invalidated before either message was posted, yet WM_PAINT comes last.
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_USER, WM_USER, WM_PAINT}));
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceAndOnlyWhenNeeded) {
  const HWND hwnd = MakeTop();
  Settle();
  UpdateWindow(hwnd);
  // With no update area no message is sent. After the invalidation below, WM_PAINT arrives within
  // the call, without a turn of the loop.
  EXPECT_TRUE(Log().empty());
  InvalidateRect(hwnd, nullptr, 0);
  UpdateWindow(hwnd);
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, nullptr));
}

TEST_F(PaintTest, HiddenWindowIsNotPainted) {
  const HWND hwnd = MakeTop(0);
  InvalidateRect(hwnd, nullptr, 1);
  loop().RunUntil([] { return false; }, platform::kSecond);
  EXPECT_TRUE(MessagesOf(hwnd, {WM_PAINT}).empty());
  ShowWindow(hwnd, SW_SHOW);
  loop().RunUntil([] { return false; }, platform::kSecond);
  EXPECT_EQ(MessagesOf(hwnd, {WM_PAINT}), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(PaintTest, PaintHandlerThatDoesNotValidateIsAskedOnce) {
  const HWND hwnd = MakeTop();
  Settle();
  CurrentBehaviour() = [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_PAINT) return 0;  // no BeginPaint, no ValidateRect
    return std::nullopt;
  };
  InvalidateRect(hwnd, nullptr, 0);
  EXPECT_FALSE(loop().RunUntil([] { return false; }, platform::kSecond));
  // The area is still invalid after the handler returns. RunUntil gives false in any case, so this
  // count is what shows that the loop did not ask again and again.
  EXPECT_EQ(MessagesOf(hwnd, {WM_PAINT}).size(), 1u);
}

TEST_F(PaintTest, PaintHandlerMayAskForAnotherPaint) {
  const HWND hwnd = MakeTop();
  Settle();
  int paints = 0;
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    // Validating has to come before the new request, which it would otherwise wipe out.
    ValidateRect(h, nullptr);
    if (++paints < 3) InvalidateRect(h, nullptr, 0);
    return 0;
  };
  InvalidateRect(hwnd, nullptr, 0);
  loop().RunUntil([] { return false; }, platform::kSecond);
  EXPECT_EQ(paints, 3);
}

TEST_F(PaintTest, InvalidatingAParentInvalidatesTheChildrenItCovers) {
  const HWND parent = MakeTop(WS_VISIBLE, 300, 200);
  const HWND covered = MakeChild(parent, 1, 100, 50, 80, 60);
  const HWND elsewhere = MakeChild(parent, 2, 250, 150, 40, 40);
  Settle();
  // The covered child spans {100,50,180,110} in the parent. The overlap is {100,50,120,70}, which
  // is {0,0,20,20} in the child's own coordinates. The other child starts at 250,150 and is not
  // touched.
  const RECT area{90, 40, 120, 70};
  InvalidateRect(parent, &area, 1);
  BOOL erase = 0;
  EXPECT_EQ(UpdateOf(covered, &erase), (RECT{0, 0, 20, 20}));
  EXPECT_TRUE(erase);
  EXPECT_FALSE(GetUpdateRect(elsewhere, nullptr, nullptr));
  // The parent paints first, then the child over it.
  loop().RunUntil([] { return false; }, platform::kSecond);
  std::vector<HWND> painted;
  for (const auto& s : Log()) {
    if (s.msg == WM_PAINT) painted.push_back(s.hwnd);
  }
  EXPECT_EQ(painted, (std::vector<HWND>{parent, covered}));
}

TEST_F(PaintTest, DestroyingAChildLeavesItsAreaToTheParent) {
  const HWND parent = MakeTop(WS_VISIBLE, 300, 200);
  const HWND child = MakeChild(parent, 1, 100, 50, 80, 60);
  Settle();
  DestroyWindow(child);
  BOOL erase = 0;
  // The child stood at 100,50 and measured 80 by 60, so its right and bottom edges are 180 and
  // 110. The area must be erased as well, since the child's picture is still there.
  EXPECT_EQ(UpdateOf(parent, &erase), (RECT{100, 50, 180, 110}));
  EXPECT_TRUE(erase);
}

TEST_F(PaintTest, DefaultEraseLeavesTheFillToBeginPaint) {
  const HWND hwnd = MakeTop();
  // A result of 0 for WM_ERASEBKGND means that the background has not been erased yet.
  EXPECT_EQ(DefWindowProc(hwnd, WM_ERASEBKGND, 0, 0), 0);
}

}  // namespace
