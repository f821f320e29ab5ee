// Text drawn in the system font: glyph pixels, colours, opaque and
// transparent cells, advance, and the runs kept per window.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/SystemFont.h"
#include "tests/platform/gdi/GdiFixture.h"

namespace {

using platform::TextRun;

class TextTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    hwnd = MakeTop(200, 60);
    Paint(hwnd, kGreen);
    hdc = GetDC(hwnd);
    platform::ClearTextRuns(0);
  }
  void TearDown() override {
    if (hdc) ReleaseDC(hwnd, hdc);
    GdiFixture::TearDown();
  }

  // Whether the glyph of c has ink at (col, row) of its cell.
  static bool Ink(char c, int col, int row) {
    if (col >= platform::systemfont::kGlyphWidth || row >= platform::systemfont::kGlyphHeight) return false;
    return (platform::SystemFontGlyph(static_cast<unsigned char>(c))[row] & (0x80 >> col)) != 0;
  }

  // Checks the cell of c at (x, y): ink in `ink`, the rest in `paper`.
  void ExpectCell(char c, int x, int y, int width, int height, COLORREF ink, COLORREF paper) {
    int inked = 0;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        bool on = Ink(c, col, row);
        inked += on;
        COLORREF want = on ? ink : paper;
        ASSERT_EQ(platform::PixelAt(hwnd, static_cast<std::int16_t>(x + col), static_cast<std::int16_t>(y + row)), want)
            << "'" << c << "' at cell pixel (" << col << ", " << row << ")";
      }
    EXPECT_GT(inked, 10) << "'" << c << "' has ink";
  }

  HWND hwnd = 0;
  HDC hdc = 0;
};

TEST_F(TextTest, GlyphsOfTheSystemFontInTheTextColour) {
  SetTextColor(hdc, kRed);
  ASSERT_EQ(TextOut(hdc, 20, 10, "A5%", 3), 1);
  ExpectCell('A', 20, 10, 8, 16, kRed, kWhite);
  ExpectCell('5', 28, 10, 8, 16, kRed, kWhite);
  ExpectCell('%', 36, 10, 8, 16, kRed, kWhite);
  ExpectPixels(hwnd, {{19, 12, kGreen, "left of the text"},
                      {44, 12, kGreen, "right of the text"},
                      {25, 9, kGreen, "above"},
                      {25, 26, kGreen, "below the 16-pixel cell"}});
}

TEST_F(TextTest, TransparentTextLeavesTheBackground) {
  struct Case {
    std::int16_t mode;
    COLORREF back;
    COLORREF paper;  // what lies between the strokes afterwards
  };
  const Case cases[] = {
      {OPAQUE, kWhite, kWhite},    // the default: the cell is filled white
      {OPAQUE, kBlue, kBlue},      // in the background colour
      {TRANSPARENT, kBlue, kGreen},  // the window shows through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Paint(hwnd, kGreen);
    SetBkMode(hdc, c.mode);
    SetBkColor(hdc, c.back);
    TextOut(hdc, 50, 20, "W", 1);
    ExpectCell('W', 50, 20, 8, 16, kBlack, c.paper);
  }
}

TEST_F(TextTest, FixedMetricsSetTheAdvanceAndTheCell) {
  platform::SetSystemFontMetrics(16, 7);
  TextOut(hdc, 90, 36, "50%", 3);
  // Cells 7 wide: the font's eighth column is its spacing and is left out.
  ExpectCell('5', 90, 36, 7, 16, kBlack, kWhite);
  ExpectCell('0', 97, 36, 7, 16, kBlack, kWhite);
  ExpectCell('%', 104, 36, 7, 16, kBlack, kWhite);
  EXPECT_EQ(platform::PixelAt(hwnd, 111, 40), kGreen) << "three cells of 7 end at 111";

  platform::SetSystemFontMetrics(20, 8);
  Paint(hwnd, kGreen);
  TextOut(hdc, 0, 0, "A", 1);
  ExpectPixels(hwnd, {{3, 18, kWhite, "a taller cell is filled below the glyph"}, {3, 20, kGreen, "below the cell"}});
}

TEST_F(TextTest, ClippingCutsThroughGlyphsAtAnyColumnAndRow) {
  // Every glyph, drawn alone, with its cell cut by the clipping region at
  // each side; in cells of the font's width and narrower ones.
  struct Case {
    std::int16_t advance;
    int left, top, right, bottom;  // the clip, in cell pixels
  };
  const Case cases[] = {
      {8, 0, 0, 8, 16},  // the whole cell
      {8, 3, 0, 8, 16},  // cut left, through the strokes
      {8, 0, 0, 5, 16},  // cut right
      {8, 1, 5, 7, 11},  // cut on every side
      {8, 7, 0, 8, 16},  // one column
      {5, 0, 0, 8, 16},  // a cell narrower than the glyph
      {5, 2, 3, 4, 16},
  };
  constexpr int x0 = 30;
  constexpr int y0 = 20;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kRed);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "advance " << c.advance << ", clip (" << c.left << ", " << c.top << ", "
                                      << c.right << ", " << c.bottom << ")");
    platform::SetSystemFontMetrics(16, c.advance);
    HRGN clip = CreateRectRgn(static_cast<std::int16_t>(x0 + c.left), static_cast<std::int16_t>(y0 + c.top),
                              static_cast<std::int16_t>(x0 + c.right), static_cast<std::int16_t>(y0 + c.bottom));
    for (int code = 0; code < 256; ++code) {
      Paint(hwnd, kGreen);
      SelectClipRgn(hdc, clip);
      const char ch = static_cast<char>(code);
      TextOut(hdc, x0, y0, &ch, 1);
      SelectClipRgn(hdc, 0);
      for (int row = -1; row <= 16; ++row)
        for (int col = -1; col <= 8; ++col) {
          const bool inside = col >= c.left && col < c.right && row >= c.top && row < c.bottom;
          const bool inked = row >= 0 && col >= 0 && col < c.advance && Ink(ch, col, row);
          ASSERT_EQ(platform::PixelAt(hwnd, static_cast<std::int16_t>(x0 + col), static_cast<std::int16_t>(y0 + row)),
                    inside && inked ? kRed : kGreen)
              << "character " << code << " at cell pixel (" << col << ", " << row << ")";
        }
    }
    DeleteObject(clip);
  }
}

TEST_F(TextTest, CharactersOutsideAsciiHaveGlyphs) {
  // Latin-1 letters come from the font's Unicode table; control characters
  // show its replacement glyph rather than nothing.
  TextOut(hdc, 0, 0, "\xC9\x01", 2);
  ExpectCell('\xC9', 0, 0, 8, 16, kBlack, kWhite);
  ExpectCell('\x01', 8, 0, 8, 16, kBlack, kWhite);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(platform::SystemFontGlyph(0xC9)), 16),
            std::string(reinterpret_cast<const char*>(platform::SystemFontGlyph('E')), 16));
}

TEST_F(TextTest, RunsAreKeptPerWindowNewestLast) {
  HWND other = MakeTop(50, 20);
  HDC odc = GetDC(other);
  SetTextColor(hdc, kRed);
  TextOut(hdc, 8, 16, "Open comm", 9);
  TextOut(odc, 1, 2, "elsewhere", 9);
  SetTextColor(hdc, kWhite);
  TextOut(hdc, 90, 36, "50%xx", 3);  // only the count is taken
  HRGN hidden = CreateRectRgn(0, 0, 0, 0);
  SelectClipRgn(hdc, hidden);
  DeleteObject(hidden);
  TextOut(hdc, 5, 5, "clipped", 7);

  const std::vector<TextRun> want = {
      {"Open comm", 8, 16, kRed}, {"50%", 90, 36, kWhite}, {"clipped", 5, 5, kWhite}};
  EXPECT_EQ(platform::TextRuns(hwnd), want);
  EXPECT_EQ(platform::TextRuns(other), (std::vector<TextRun>{{"elsewhere", 1, 2, kBlack}}));
  ASSERT_TRUE(platform::LastTextRun(hwnd).has_value());
  EXPECT_EQ(*platform::LastTextRun(hwnd), want.back());

  platform::ClearTextRuns(hwnd);
  EXPECT_TRUE(platform::TextRuns(hwnd).empty());
  EXPECT_FALSE(platform::LastTextRun(hwnd).has_value());
  EXPECT_EQ(platform::TextRuns(other).size(), 1u) << "only that window's runs go";
  platform::ClearTextRuns(0);
  EXPECT_TRUE(platform::TextRuns(other).empty());
  ReleaseDC(other, odc);
}

TEST_F(TextTest, RunsAreBoundedAndObserved) {
  std::vector<std::string> seen;
  platform::SetTextRunObserver([&](HWND from, const TextRun& run) {
    EXPECT_EQ(from, hwnd);
    seen.push_back(run.text);
  });
  const std::size_t total = platform::kMaxTextRunsPerWindow + 10;
  for (std::size_t i = 0; i < total; ++i) {
    std::string text = std::to_string(i);
    TextOut(hdc, 0, 0, text.c_str(), static_cast<std::int16_t>(text.size()));
  }
  platform::SetTextRunObserver(nullptr);
  TextOut(hdc, 0, 0, "unseen", 6);
  EXPECT_EQ(seen.size(), total);
  std::vector<TextRun> runs = platform::TextRuns(hwnd);
  ASSERT_EQ(runs.size(), platform::kMaxTextRunsPerWindow);
  EXPECT_EQ(runs.front().text, "11") << "the oldest went first";
  EXPECT_EQ(runs.back().text, "unseen");
}

TEST_F(TextTest, RunsOfADestroyedWindowGo) {
  HWND gone = MakeTop(20, 20);
  HDC dc = GetDC(gone);
  TextOut(dc, 0, 0, "bye", 3);
  ReleaseDC(gone, dc);
  ASSERT_EQ(platform::TextRuns(gone).size(), 1u);
  DestroyWindow(gone);
  EXPECT_TRUE(platform::TextRuns(gone).empty());
}

}  // namespace
