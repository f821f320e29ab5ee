// Rectangles, fills and clipping on a window's pixels.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiFixture.h"

namespace {

class DrawingTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    hwnd = MakeTop(200, 60);
    Paint(hwnd, kGreen);
    hdc = GetDC(hwnd);
  }
  void TearDown() override {
    if (hdc) ReleaseDC(hwnd, hdc);
    EXPECT_EQ(platform::LiveGdiObjects(), platform::GdiCounts{}) << "the test leaked";
    GdiFixture::TearDown();
  }
  HWND hwnd = 0;
  HDC hdc = 0;
};

TEST_F(DrawingTest, NewWindowIsWhite) {
  HWND other = MakeTop(10, 10);
  ExpectPixels(other, {{0, 0, kWhite, "corner"}, {9, 9, kWhite, "far corner"}});
  EXPECT_EQ(platform::PixelAt(other, 10, 0), CLR_INVALID) << "outside the client area";
  EXPECT_EQ(platform::PixelAt(other, -1, 0), CLR_INVALID);
  EXPECT_EQ(platform::PixelAt(0x6666, 0, 0), CLR_INVALID) << "no such window";
}

TEST_F(DrawingTest, RectangleOutlinesWithThePenAndLeavesRightAndBottomOut) {
  ASSERT_EQ(Rectangle(hdc, 7, 35, 193, 53), 1);
  ExpectPixels(hwnd, {
                         {7, 40, kBlack, "left edge"},
                         {192, 40, kBlack, "right edge, one short of right"},
                         {100, 35, kBlack, "top edge"},
                         {100, 52, kBlack, "bottom edge, one short of bottom"},
                         {7, 35, kBlack, "top-left corner"},
                         {192, 52, kBlack, "bottom-right corner"},
                         {6, 40, kGreen, "left of the rectangle"},
                         {193, 40, kGreen, "right is exclusive"},
                         {100, 34, kGreen, "above"},
                         {100, 53, kGreen, "bottom is exclusive"},
                         {8, 36, kWhite, "interior: the default brush"},
                         {191, 51, kWhite, "interior's last pixel"},
                     });
}

TEST_F(DrawingTest, RectangleUsesTheSelectedBrushAndPen) {
  struct Case {
    const char* what;
    HGDIOBJ brush;  // 0: a red solid brush
    std::int16_t penStyle;
    std::int16_t penWidth;
    std::vector<PixelCase> pixels;
  };
  const Case cases[] = {
      {"hollow brush keeps the interior", GetStockObject(NULL_BRUSH), PS_SOLID, 1,
       {{10, 10, kBlue, "outline"}, {11, 11, kGreen, "interior untouched"}}},
      {"two-pixel pen grows inward", 0, PS_SOLID, 2,
       {{10, 10, kBlue, "outer line"},
        {11, 11, kBlue, "inner line"},
        {12, 12, kRed, "interior"},
        {29, 20, kBlue, "right outer"},
        {28, 20, kBlue, "right inner"},
        {27, 20, kRed, "interior at the right"},
        {30, 20, kGreen, "right is exclusive"}}},
      {"null pen: the interior stops one short", 0, PS_NULL, 1,
       {{10, 10, kRed, "corner is interior"},
        {28, 28, kRed, "last interior pixel"},
        {29, 20, kGreen, "no right column"},
        {20, 29, kGreen, "no bottom row"}}},
      {"dotted pens draw solid lines", 0, PS_DOT, 1,
       {{15, 10, kBlue, "top"}, {16, 10, kBlue, "next pixel of the top"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Paint(hwnd, kGreen);
    HBRUSH red = CreateSolidBrush(kRed);
    HPEN pen = CreatePen(c.penStyle, c.penWidth, kBlue);
    HGDIOBJ oldBrush = SelectObject(hdc, c.brush ? c.brush : red);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    Rectangle(hdc, 10, 10, 30, 30);
    ExpectPixels(hwnd, c.pixels);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(red);
    DeleteObject(pen);
  }
}

TEST_F(DrawingTest, RectangleWithSwappedCornersDrawsTheSame) {
  Rectangle(hdc, 30, 30, 10, 10);
  ExpectPixels(hwnd, {{10, 10, kBlack, "top-left"}, {29, 29, kBlack, "bottom-right"}, {30, 30, kGreen, "outside"}});
}

TEST_F(DrawingTest, FillRectCoversLeftToRightMinusOne) {
  struct Case {
    const char* what;
    RECT rect;
    std::vector<PixelCase> pixels;
  };
  const Case cases[] = {
      {"ordinary", {10, 5, 20, 15},
       {{10, 5, kRed, "first pixel"}, {19, 14, kRed, "last pixel"}, {20, 10, kGreen, "right"}, {15, 15, kGreen, "bottom"}}},
      {"empty", {10, 5, 10, 15}, {{10, 5, kGreen, "nothing"}}},
      {"inverted is not turned round", {20, 15, 10, 5}, {{15, 10, kGreen, "nothing"}}},
      {"partly outside the window", {190, 50, 260, 90}, {{199, 59, kRed, "inside part"}}},
      {"wholly outside", {-50, -50, -10, -10}, {{0, 0, kGreen, "nothing"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Paint(hwnd, kGreen);
    HBRUSH red = CreateSolidBrush(kRed);
    EXPECT_EQ(FillRect(hdc, &c.rect, red), 1);
    ExpectPixels(hwnd, c.pixels);
    DeleteObject(red);
  }
}

TEST_F(DrawingTest, FillRectTakesStockBrushesAndSystemColours) {
  const std::int16_t index = COLOR_BTNFACE;
  const COLORREF face = RGB(10, 20, 30);
  SetSysColors(1, &index, &face);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(FillRect(hdc, &r, COLOR_BTNFACE + 1), 1);
  EXPECT_EQ(platform::PixelAt(hwnd, 5, 5), face) << "system colour index + 1";
  EXPECT_EQ(FillRect(hdc, &r, GetStockObject(GRAY_BRUSH)), 1);
  EXPECT_EQ(platform::PixelAt(hwnd, 5, 5), RGB(128, 128, 128));
  EXPECT_EQ(FillRect(hdc, &r, GetStockObject(NULL_BRUSH)), 1);
  EXPECT_EQ(platform::PixelAt(hwnd, 5, 5), RGB(128, 128, 128)) << "the hollow brush paints nothing";
  // The colour is read when the fill happens.
  const COLORREF later = RGB(1, 2, 3);
  SetSysColors(1, &index, &later);
  FillRect(hdc, &r, COLOR_BTNFACE + 1);
  EXPECT_EQ(platform::PixelAt(hwnd, 5, 5), later);
}

TEST_F(DrawingTest, BrushKeepsTheColourItWasMadeWith) {
  HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7) | 0x02000000);  // palette bits are ignored
  RECT r{0, 0, 4, 4};
  FillRect(hdc, &r, brush);
  EXPECT_EQ(platform::PixelAt(hwnd, 0, 0), RGB(9, 8, 7));
  DeleteObject(brush);
}

TEST_F(DrawingTest, ClipRegionLimitsEveryDrawing) {
  HRGN region = CreateRectRgn(10, 10, 20, 20);
  ASSERT_EQ(SelectClipRgn(hdc, region), SIMPLEREGION);
  DeleteObject(region);  // the context holds a copy
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 200, 60};
  Rectangle(hdc, 0, 0, 200, 60);
  SetBkMode(hdc, OPAQUE);
  TextOut(hdc, 0, 0, "MMMMMMMMMM", 10);
  FillRect(hdc, &all, red);
  ExpectPixels(hwnd, {
                         {10, 10, kRed, "first pixel inside"},
                         {19, 19, kRed, "last pixel inside"},
                         {9, 15, kGreen, "left of the region"},
                         {20, 15, kGreen, "right is exclusive"},
                         {15, 20, kGreen, "bottom is exclusive"},
                         {0, 0, kGreen, "the rectangle's corner is clipped"},
                         {100, 5, kGreen, "the text is clipped"},
                     });

  // A null region hides everything; no region lifts the limit.
  HRGN none = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(SelectObject(hdc, none), static_cast<HGDIOBJ>(NULLREGION));
  DeleteObject(none);
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(hdc, &all, blue);
  EXPECT_EQ(platform::PixelAt(hwnd, 15, 15), kRed);
  SelectClipRgn(hdc, 0);
  FillRect(hdc, &all, blue);
  EXPECT_EQ(platform::PixelAt(hwnd, 0, 0), kBlue);
  DeleteObject(red);
  DeleteObject(blue);
}

TEST_F(DrawingTest, ClipRegionBelongsToOneContext) {
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  SelectClipRgn(hdc, region);
  DeleteObject(region);
  HDC other = GetDC(hwnd);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 200, 60};
  FillRect(other, &all, red);
  EXPECT_EQ(platform::PixelAt(hwnd, 100, 30), kRed);
  ReleaseDC(hwnd, other);
  DeleteObject(red);
}

TEST_F(DrawingTest, ContextOfADestroyedWindowDrawsNowhere) {
  HWND gone = MakeTop(20, 20);
  HDC dc = GetDC(gone);
  DestroyWindow(gone);
  RECT r{0, 0, 20, 20};
  EXPECT_EQ(FillRect(dc, &r, GetStockObject(BLACK_BRUSH)), 1);
  EXPECT_EQ(TextOut(dc, 0, 0, "x", 1), 1);
  EXPECT_EQ(platform::PixelAt(hwnd, 5, 5), kGreen);
  EXPECT_EQ(ReleaseDC(gone, dc), 1) << "still released through its window";
}

TEST_F(DrawingTest, LargerWindowKeepsWhatWasDrawn) {
  RECT r{0, 0, 5, 5};
  FillRect(hdc, &r, GetStockObject(BLACK_BRUSH));
  MoveWindow(hwnd, 0, 0, 300, 80, 0);
  ExpectPixels(hwnd, {{4, 4, kBlack, "kept"}, {250, 70, kWhite, "new area is white"}});
}

}  // namespace
