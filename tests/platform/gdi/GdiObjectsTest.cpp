// Drawing objects and device context state: stock objects, selection,
// deletion, the leak counters and the system font's metrics.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiFixture.h"

namespace {

using platform::GdiCounts;
using platform::LiveGdiObjects;

class GdiObjectsTest : public GdiFixture {};

TEST_F(GdiObjectsTest, StockObjectsExistForTheirIndexesOnly) {
  struct Case {
    std::int16_t index;
    bool exists;
  };
  const Case cases[] = {
      {WHITE_BRUSH, true}, {LTGRAY_BRUSH, true}, {GRAY_BRUSH, true}, {DKGRAY_BRUSH, true},
      {BLACK_BRUSH, true}, {NULL_BRUSH, true},   {WHITE_PEN, true},  {BLACK_PEN, true},
      {NULL_PEN, true},    {SYSTEM_FONT, true},
      {9, false},   // fonts this system does not have
      {12, false},
      {14, false},  // past the last stock object
      {-1, false},  // negative index
  };
  for (const Case& c : cases) {
    HGDIOBJ h = GetStockObject(c.index);
    EXPECT_EQ(h != 0, c.exists) << "index " << c.index;
    EXPECT_EQ(GetStockObject(c.index), h) << "index " << c.index << " is one object";
  }
  EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(LiveGdiObjects(), GdiCounts{});
}

TEST_F(GdiObjectsTest, NewContextSelectsTheDefaultsAndSelectReturnsThePrevious) {
  HDC hdc = GetDC(0);
  ASSERT_NE(hdc, 0);
  HBRUSH brush = CreateSolidBrush(kRed);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  EXPECT_EQ(SelectObject(hdc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(hdc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(hdc, GetStockObject(SYSTEM_FONT)), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(hdc, GetStockObject(NULL_BRUSH)), brush);
  EXPECT_EQ(SelectObject(hdc, GetStockObject(BLACK_PEN)), pen);
  EXPECT_EQ(GetTextColor(hdc), kBlack);
  EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(hdc, OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetTextColor(hdc, kRed), kBlack);
  EXPECT_EQ(GetTextColor(hdc), kRed);
  EXPECT_EQ(SetBkColor(hdc, kBlue), kWhite);
  EXPECT_EQ(ReleaseDC(0, hdc), 1);
  EXPECT_EQ(DeleteObject(brush), 1);
  EXPECT_EQ(DeleteObject(pen), 1);
}

TEST_F(GdiObjectsTest, BadArgumentsFailAndChangeNothing) {
  HDC hdc = GetDC(0);
  HBRUSH brush = CreateSolidBrush(kRed);
  const HDC bad = 0x7777;
  EXPECT_EQ(SelectObject(bad, brush), 0) << "unknown context";
  EXPECT_EQ(SelectObject(hdc, 0x7777), 0) << "unknown object";
  EXPECT_EQ(SelectObject(hdc, hdc), 0) << "a context is not an object";
  EXPECT_EQ(SetBkMode(hdc, 3), 0) << "no such mode";
  EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE) << "the bad mode left the old one";
  EXPECT_EQ(SetBkMode(bad, OPAQUE), 0);
  EXPECT_EQ(SetTextColor(bad, kRed), CLR_INVALID);
  EXPECT_EQ(SetBkColor(bad, kRed), CLR_INVALID);
  EXPECT_EQ(GetTextColor(bad), CLR_INVALID);
  EXPECT_EQ(CreatePen(7, 1, kRed), 0) << "no such pen style";
  EXPECT_EQ(CreatePen(-1, 1, kRed), 0);
  TEXTMETRIC tm;
  EXPECT_EQ(GetTextMetrics(bad, &tm), 0);
  EXPECT_EQ(GetTextMetrics(hdc, nullptr), 0);
  RECT r{0, 0, 5, 5};
  EXPECT_EQ(FillRect(bad, &r, brush), 0);
  EXPECT_EQ(FillRect(hdc, nullptr, brush), 0);
  EXPECT_EQ(FillRect(hdc, &r, 0x7777), 0) << "neither a brush nor a system colour";
  EXPECT_EQ(TextOut(hdc, 0, 0, "x", -1), 0) << "negative count";
  EXPECT_EQ(TextOut(hdc, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(TextOut(hdc, 0, 0, nullptr, 0), 1) << "nothing to draw";
  EXPECT_EQ(Rectangle(bad, 0, 0, 5, 5), 0);
  EXPECT_EQ(SelectClipRgn(bad, 0), ERROR_REGION);
  EXPECT_EQ(SelectClipRgn(hdc, 0x7777), ERROR_REGION);
  EXPECT_EQ(SelectClipRgn(hdc, brush), ERROR_REGION) << "a brush is not a region";
  ReleaseDC(0, hdc);
  DeleteObject(brush);
}

TEST_F(GdiObjectsTest, DeleteRefusesStockUnknownAndSelectedObjects) {
  HDC hdc = GetDC(0);
  HBRUSH brush = CreateSolidBrush(kRed);
  SelectObject(hdc, brush);
  EXPECT_EQ(DeleteObject(brush), 0) << "still selected";
  EXPECT_EQ(LiveGdiObjects().brushes, 1);
  SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(DeleteObject(brush), 1);
  EXPECT_EQ(DeleteObject(brush), 0) << "already deleted";
  EXPECT_EQ(SelectObject(hdc, brush), 0) << "a deleted handle stays unknown";

  // A stock object "deletes" without going away.
  EXPECT_EQ(DeleteObject(GetStockObject(BLACK_PEN)), 1);
  EXPECT_NE(SelectObject(hdc, GetStockObject(BLACK_PEN)), 0);
  EXPECT_EQ(DeleteObject(hdc), 0) << "a context is released, not deleted";
  EXPECT_EQ(DeleteObject(0), 0);

  // Released with the context, a selection no longer holds the object.
  HPEN pen = CreatePen(PS_SOLID, 2, kBlue);
  SelectObject(hdc, pen);
  ReleaseDC(0, hdc);
  EXPECT_EQ(DeleteObject(pen), 1);
}

TEST_F(GdiObjectsTest, CountersFollowCreationAndRelease) {
  HWND hwnd = MakeTop(50, 50);
  HDC a = GetDC(hwnd);
  HDC b = GetDC(0);
  HBRUSH brush = CreateSolidBrush(kRed);
  HPEN pen = CreatePen(PS_DOT, 1, kRed);
  HRGN r1 = CreateRectRgn(0, 0, 10, 10);
  HRGN r2 = CreateRectRgn(5, 5, 5, 5);
  EXPECT_EQ(LiveGdiObjects(), (GdiCounts{2, 1, 1, 2}));

  EXPECT_EQ(ReleaseDC(0, a), 0) << "released through the wrong window";
  EXPECT_EQ(ReleaseDC(hwnd, 0x7777), 0);
  EXPECT_EQ(LiveGdiObjects().deviceContexts, 2);
  EXPECT_EQ(ReleaseDC(hwnd, a), 1);
  EXPECT_EQ(ReleaseDC(hwnd, a), 0) << "released twice";
  ReleaseDC(0, b);
  DeleteObject(brush);
  DeleteObject(pen);
  DeleteObject(r1);
  DeleteObject(r2);
  EXPECT_EQ(LiveGdiObjects(), GdiCounts{});

  // A reset forgets whatever a test leaked.
  GetDC(hwnd);
  CreateSolidBrush(kRed);
  platform::ResetPlatform();
  EXPECT_EQ(LiveGdiObjects(), GdiCounts{});
}

TEST_F(GdiObjectsTest, ContextForAWindowThatIsNotValidIsRefused) {
  EXPECT_EQ(GetDC(0x6666), 0);
  PAINTSTRUCT ps;
  EXPECT_EQ(BeginPaint(0x6666, &ps), 0);
  EXPECT_EQ(ps.hdc, 0);
  EXPECT_EQ(LiveGdiObjects().deviceContexts, 0);
}

TEST_F(GdiObjectsTest, RegionSelectionReportsItsKind) {
  HDC hdc = GetDC(0);
  HRGN full = CreateRectRgn(0, 0, 10, 10);
  HRGN empty = CreateRectRgn(4, 4, 4, 9);
  EXPECT_EQ(SelectClipRgn(hdc, full), SIMPLEREGION);
  EXPECT_EQ(SelectClipRgn(hdc, empty), NULLREGION);
  EXPECT_EQ(SelectObject(hdc, full), static_cast<HGDIOBJ>(SIMPLEREGION)) << "selecting a region clips";
  EXPECT_EQ(SelectClipRgn(hdc, 0), SIMPLEREGION) << "no region: no limit";
  // The context keeps a copy, so the region can go at once.
  SelectClipRgn(hdc, full);
  EXPECT_EQ(DeleteObject(full), 1);
  DeleteObject(empty);
  ReleaseDC(0, hdc);
}

TEST_F(GdiObjectsTest, PointsStayAsTheyAre) {
  HDC hdc = GetDC(0);
  POINT pts[2] = {{7, 35}, {-3, 200}};
  EXPECT_EQ(LPtoDP(hdc, pts, 2), 1);
  EXPECT_EQ(pts[0], (POINT{7, 35}));
  EXPECT_EQ(pts[1], (POINT{-3, 200}));
  EXPECT_EQ(LPtoDP(hdc, nullptr, 1), 0);
  EXPECT_EQ(LPtoDP(0x7777, pts, 1), 0);
  ReleaseDC(0, hdc);
}

TEST_F(GdiObjectsTest, MetricsAreTheFontsUnlessFixed) {
  struct Case {
    std::int16_t height, width;  // what a test fixes (0: none)
    std::int16_t wantHeight, wantWidth;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 16, 8, "the font's own: 16 high, 8 wide"},
      {16, 7, 16, 7, "the example geometry's width"},
      {20, 10, 20, 10, "larger"},
      {-4, 0, 16, 8, "values below one keep the font's"},
  };
  for (const Case& c : cases) {
    platform::ResetPlatform();
    if (c.height || c.width) platform::SetSystemFontMetrics(c.height, c.width);
    HDC hdc = GetDC(0);
    TEXTMETRIC tm;
    ASSERT_EQ(GetTextMetrics(hdc, &tm), 1);
    EXPECT_EQ(tm.tmHeight, c.wantHeight) << c.what;
    EXPECT_EQ(tm.tmAveCharWidth, c.wantWidth) << c.what;
    EXPECT_EQ(tm.tmMaxCharWidth, c.wantWidth) << c.what << ": fixed pitch";
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight) << c.what;
    EXPECT_GT(tm.tmAscent, 0) << c.what;
    ReleaseDC(0, hdc);
  }
  platform::ResetPlatform();
  HDC hdc = GetDC(0);
  TEXTMETRIC tm;
  GetTextMetrics(hdc, &tm);
  EXPECT_EQ(tm.tmAveCharWidth, 8) << "a reset restores the font's metrics";
  ReleaseDC(0, hdc);
}

}  // namespace
