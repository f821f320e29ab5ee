// BeginPaint and EndPaint: erasing, the area being painted and validation.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/gdi/GdiFixture.h"

namespace {

// Each test starts from a 100 by 50 green window with nothing left to paint, so an update area
// found later comes from the test's own calls.
class PaintTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    const std::int16_t index = COLOR_WINDOW;
    // COLOR_WINDOW gets a colour different from kGreen, so one pixel is enough to tell a class
    // brush fill from the earlier paint.
    SetSysColors(1, &index, &kWindowColor);
    hwnd = MakeTop(100, 50);
    Paint(hwnd, kGreen);
    // Drops the update area left by creating and painting the window. Without this, the test that
    // begins a paint with nothing to do would find work.
    ValidateRect(hwnd, nullptr);
  }
  void TearDown() override {
    // The count is taken before the base teardown runs, so it shows what the test body itself left
    // behind.
    EXPECT_EQ(platform::LiveGdiObjects(), platform::GdiCounts{}) << "the test leaked";
    GdiFixture::TearDown();
  }
  static constexpr COLORREF kWindowColor = RGB(200, 210, 220);
  HWND hwnd = 0;
};

TEST_F(PaintTest, EraseFallsBackToTheClassBackgroundWhenTheProcedureDoesNot) {
  struct Case {
    const char* what;
    LRESULT eraseResult;  // what the procedure answers to WM_ERASEBKGND
    BOOL erase;           // the InvalidateRect flag
    int wantEraseMessages;
    COLORREF inside;
    BOOL wantFErase;
  };
  // With the answer 0, BeginPaint fills the area from the class brush and fErase is 1. With 1 the
  // area counts as erased, and as the procedure drew nothing, the old green stays. Without the
  // erase flag no WM_ERASEBKGND is sent at all.
  const Case cases[] = {
      {"procedure leaves it: the class brush fills", 0, 1, 1, kWindowColor, 1},
      {"procedure erased it itself", 1, 1, 1, kGreen, 0},
      {"no erasing asked", 0, 0, 0, kGreen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Paint(hwnd, kGreen);
    int eraseMessages = 0;
    HDC eraseDc = 0;
    handler() = [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_ERASEBKGND) {
        ++eraseMessages;
        eraseDc = wParam;
        return c.eraseResult;
      }
      return DefWindowProc(h, msg, wParam, lParam);
    };
    RECT update{10, 10, 30, 20};
    InvalidateRect(hwnd, &update, c.erase);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, 0);
    EXPECT_EQ(ps.hdc, hdc);
    EXPECT_EQ(ps.rcPaint, update);
    EXPECT_EQ(ps.fErase, c.wantFErase);
    EXPECT_EQ(eraseMessages, c.wantEraseMessages);
    if (eraseMessages) {
      EXPECT_EQ(eraseDc, hdc) << "erased through the paint context";
    }
    EXPECT_EQ(platform::PixelAt(hwnd, 10, 10), c.inside);
    // Right and bottom edges are exclusive: for {10, 10, 30, 20} the last pixel inside is (29,
    // 19), and x = 30 is already outside.
    EXPECT_EQ(platform::PixelAt(hwnd, 29, 19), c.inside);
    EXPECT_EQ(platform::PixelAt(hwnd, 30, 15), kGreen) << "outside the update area";
    EndPaint(hwnd, &ps);
    // The handler refers to locals of this round, so it must go before they do. The next round's
    // Paint then also runs without it.
    handler() = nullptr;
  }
}

TEST_F(PaintTest, ClassBrushMayBeABrushHandle) {
  HBRUSH blue = CreateSolidBrush(kBlue);
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // Answering 0 here keeps DefWindowProc out of the erasing, so the blue pixel comes from
    // BeginPaint's own fill with the class brush.
    return msg == WM_ERASEBKGND ? 0 : DefWindowProc(h, msg, w, l);
  };
  wc.lpszClassName = "GdiBlueClass";
  wc.hbrBackground = blue;
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindow("GdiBlueClass", "", WS_POPUP, 0, 0, 20, 20, 0, 0, 0, nullptr);
  InvalidateRect(w, nullptr, 1);
  PAINTSTRUCT ps;
  BeginPaint(w, &ps);
  EndPaint(w, &ps);
  EXPECT_EQ(platform::PixelAt(w, 19, 19), kBlue);
  DestroyWindow(w);
  // The answer 1 shows that the brush still existed: destroying the window did not delete it.
  EXPECT_EQ(DeleteObject(blue), 1);
}

TEST_F(PaintTest, PaintContextDrawsOnlyInTheUpdateArea) {
  RECT update{20, 5, 40, 25};
  InvalidateRect(hwnd, &update, 0);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT all{0, 0, 100, 50};
  FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
  // A clip region narrows the update area further, never widens it.
  HRGN region = CreateRectRgn(0, 0, 30, 50);
  SelectClipRgn(hdc, region);
  // SelectClipRgn copies the region, so the handle can go while the clip stays in force for the
  // next fill.
  DeleteObject(region);
  // The region covers x 0 to 29 and the update area x 20 to 39, so gray lands on 20 to 29 only.
  // From 30 to 39 the black stays, and left of 20 the window stays green.
  FillRect(hdc, &all, GetStockObject(GRAY_BRUSH));
  EndPaint(hwnd, &ps);
  ExpectPixels(hwnd, {{20, 5, RGB(128, 128, 128), "update area and region"},
                      {35, 10, kBlack, "update area only"},
                      {19, 10, kGreen, "left of the update area"},
                      {40, 10, kGreen, "right of it"},
                      {25, 25, kGreen, "below it"}});
}

TEST_F(PaintTest, BeginPaintTakesTheUpdateAndEndPaintReleases) {
  InvalidateRect(hwnd, nullptr, 0);
  RECT r;
  BOOL erase;
  ASSERT_TRUE(GetUpdateRect(hwnd, &r, &erase));
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 100, 50}));
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, &erase)) << "nothing left to paint";
  EXPECT_EQ(platform::LiveGdiObjects().deviceContexts, 1);
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 0) << "a paint context goes back through EndPaint";
  // SelectObject answers with the brush selected before, so these lines check the defaults of a
  // new paint context, and that the refused ReleaseDC left it usable.
  EXPECT_EQ(SelectObject(hdc, GetStockObject(NULL_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetTextColor(hdc), kBlack);
  EXPECT_EQ(SetBkMode(hdc, OPAQUE), OPAQUE);
  // Invalidated while painting: another paint follows.
  RECT again{0, 0, 5, 5};
  InvalidateRect(hwnd, &again, 0);
  EndPaint(hwnd, &ps);
  EXPECT_EQ(platform::LiveGdiObjects().deviceContexts, 0);
  EXPECT_TRUE(GetUpdateRect(hwnd, &r, &erase));
  EXPECT_EQ(r, again);
  ValidateRect(hwnd, nullptr);
}

// SetUp validated the window, so the update area is empty. BeginPaint still gives a context, but a
// fill of the whole client area through it changes no pixel.
TEST_F(PaintTest, BeginPaintWithNothingToPaintDrawsNothing) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  ASSERT_NE(hdc, 0);
  EXPECT_EQ(ps.rcPaint, RECT{});
  RECT all{0, 0, 100, 50};
  FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
  EndPaint(hwnd, &ps);
  EXPECT_EQ(platform::PixelAt(hwnd, 50, 25), kGreen);
}

TEST_F(PaintTest, EndPaintOfAnotherWindowOrTwiceDoesNothing) {
  HWND other = MakeTop(10, 10);
  InvalidateRect(hwnd, nullptr, 0);
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  // The context belongs to the other window's paint, so it must survive this call for the matching
  // EndPaint to release.
  EndPaint(other, &ps);
  EXPECT_EQ(platform::LiveGdiObjects().deviceContexts, 1);
  EndPaint(hwnd, &ps);
  // The context is already released here, so a repeated call must not take the count below 0.
  EndPaint(hwnd, &ps);
  EndPaint(hwnd, nullptr);
  EXPECT_EQ(platform::LiveGdiObjects().deviceContexts, 0);
}

TEST_F(PaintTest, WindowMessagePaintsThroughTheLoop) {
  std::vector<UINT> seen;
  handler() = [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_PAINT) {
      seen.push_back(msg);
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      SetTextColor(hdc, kRed);
      TextOut(hdc, 2, 3, "Idle", 4);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProc(h, msg, wParam, lParam);
  };
  InvalidateRect(hwnd, nullptr, 1);
  // UpdateWindow sends WM_PAINT straight to the procedure while there is an update area, so the
  // handler has run when it returns.
  UpdateWindow(hwnd);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(platform::PixelAt(hwnd, 99, 49), kWindowColor) << "erased by the default handling";
  ASSERT_TRUE(platform::LastTextRun(hwnd).has_value());
  EXPECT_EQ(*platform::LastTextRun(hwnd), (platform::TextRun{"Idle", 2, 3, kRed}));
  handler() = nullptr;
}

}  // namespace
