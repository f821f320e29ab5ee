// The status line and progress bar as they are painted: layout, frame, the
// cleared status line, the fill edge, and the percentage in two colours.
#include <functional>
#include <string>
#include <vector>

#include "control/StatusDisplay.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"
#include "tests/control/ControlWindowFixture.h"

namespace windowtest {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class StatusDisplayTest : public WindowFixture {
 public:
  StatusDisplayTest() : fill(GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF), face(GetSysColor(COLOR_BTNFACE) & 0xFFFFFF) {
    Paint();
  }
  // Shows a percentage and status text as a session step leaves them.
  void Show(std::int16_t percent, const char* status = "") {
    Session().ShowProgress(percent, status);
    const RECT bar = Control().status->Bar();
    InvalidateRect(control, &bar, 0);
    Paint();
  }
  std::vector<platform::TextRun> RunsOf(const std::string& text) const {
    std::vector<platform::TextRun> out;
    for (const platform::TextRun& r : platform::TextRuns(control)) {
      if (r.text == text) out.push_back(r);
    }
    return out;
  }
  COLORREF At(int x, int y) const { return platform::PixelAt(control, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)); }
  // Every pixel of the columns [x0, x1) of the bar is one of the two colours.
  bool ColumnsAreOnly(int x0, int x1, COLORREF a, COLORREF b, bool* sawB) const {
    for (int x = x0; x < x1; ++x) {
      for (int y = 36; y < 52; ++y) {
        const COLORREF c = At(x, y);
        if (c != a && c != b) return false;
        if (c == b) *sawB = true;
      }
    }
    return true;
  }

  const COLORREF fill;
  const COLORREF face;
};

TEST_F(StatusDisplayTest, LaysOutTheBarAtTheBottomOfTheClientArea) {
  // Client area (0, 0, 200, 60), bar height 16: half a bar in from the
  // sides and the bottom.
  EXPECT_EQ(Control().status->Bar(), (RECT{8, 36, 192, 52}));
  EXPECT_EQ(Control().status->barHeight, 16);
  EXPECT_EQ(Control().status->charWidth, 7);
  // The frame just outside the bar: lines at x 7 and 192, y 35 and 52.
  for (const auto& p : std::vector<std::pair<int, int>>{{7, 35}, {192, 35}, {7, 52}, {192, 52}, {100, 35}, {7, 44}}) {
    EXPECT_EQ(At(p.first, p.second), kBlack) << p.first << "," << p.second;
  }
  for (const auto& p : std::vector<std::pair<int, int>>{{6, 44}, {193, 44}, {100, 34}, {100, 53}}) {
    EXPECT_EQ(At(p.first, p.second), kWhite) << p.first << "," << p.second;
  }
}

TEST_F(StatusDisplayTest, StatusLineIsClearedAndDrawnAboveTheBar) {
  // Paint the client area red behind the display's back: only the status
  // line's area (7, 15, 193, 35) goes back to the background colour.
  HDC dc = GetDC(control);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT all{0, 0, 200, 60};
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(control, dc);
  platform::ClearTextRuns(control);
  Show(0, "Request datamap");

  ASSERT_EQ(RunsOf("Request datamap").size(), 1u);
  EXPECT_EQ(RunsOf("Request datamap")[0].x, 8);
  EXPECT_EQ(RunsOf("Request datamap")[0].y, 16);  // 36 - 16 - 4
  EXPECT_EQ(At(7, 15), kWhite);
  EXPECT_EQ(At(192, 34), kWhite);
  EXPECT_EQ(At(150, 20), kWhite);
  EXPECT_EQ(At(6, 15), RGB(255, 0, 0));
  EXPECT_EQ(At(193, 34), RGB(255, 0, 0));
  EXPECT_EQ(At(7, 14), RGB(255, 0, 0));

  // A shorter text leaves nothing of the longer one.
  Show(0, "Idle");
  for (int x = 8 + 4 * 7; x < 192; ++x) {
    for (int y = 16; y < 32; ++y) ASSERT_EQ(At(x, y), kWhite) << x << "," << y;
  }
}

TEST_F(StatusDisplayTest, HalfwayTheTextTakesTheColourOfEachSide) {
  platform::ClearTextRuns(control);
  Show(50);
  // Fill edge at 8 + 184 x 50 / 100 = 100; "50%" is 21 pixels wide,
  // centred: 100 - 10.
  EXPECT_EQ(Control().status->filled.right, 100);
  EXPECT_EQ(Control().status->empty.left, 100);
  const std::vector<platform::TextRun> runs = RunsOf("50%");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (platform::TextRun{"50%", 90, 36, kBlack}));
  EXPECT_EQ(runs[1], (platform::TextRun{"50%", 90, 36, kWhite}));
  EXPECT_EQ(At(60, 44), fill);
  EXPECT_EQ(At(140, 44), face);
  // Left of the edge only the fill and white; right of it only the face and
  // black; the text has pixels on both sides.
  bool white = false;
  bool black = false;
  EXPECT_TRUE(ColumnsAreOnly(8, 100, fill, kWhite, &white));
  EXPECT_TRUE(ColumnsAreOnly(100, 192, face, kBlack, &black));
  EXPECT_TRUE(white);
  EXPECT_TRUE(black);
}

TEST_F(StatusDisplayTest, EmptyAndFullBars) {
  struct Case {
    std::int16_t percent;
    const char* text;
    std::int16_t x;
    COLORREF bar;
    COLORREF ink;
  };
  const Case cases[] = {
      {0, "0%", 93, face, kBlack},
      {100, "100%", 86, fill, kWhite},
      {150, "100%", 86, fill, kWhite},  // drawn, and kept, as 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    platform::ClearTextRuns(control);
    Show(c.percent);
    ASSERT_FALSE(RunsOf(c.text).empty());
    EXPECT_EQ(RunsOf(c.text).back(), (platform::TextRun{c.text, c.x, 36, c.ink}));
    bool ink = false;
    EXPECT_TRUE(ColumnsAreOnly(8, 192, c.bar, c.ink, &ink));
    EXPECT_TRUE(ink);
    EXPECT_LE(Control().status->percent, 100);
  }
}

TEST_F(StatusDisplayTest, TallerWindowKeepsTheBarUntilThePercentageIsZero) {
  Show(50);
  MoveWindow(control, 20, 20, 200, 80, 1);
  Show(60);
  EXPECT_EQ(Control().status->Bar(), (RECT{8, 36, 192, 52}));
  // The layout runs at a paint that finds the last drawn percentage 0.
  Show(0);
  EXPECT_EQ(Control().status->Bar(), (RECT{8, 36, 192, 52}));
  Show(0);
  EXPECT_EQ(Control().status->Bar(), (RECT{8, 56, 192, 72}));
  // A change of width lays it out again at once.
  Show(40);
  MoveWindow(control, 20, 20, 180, 60, 1);
  Show(40);
  EXPECT_EQ(Control().status->Bar(), (RECT{8, 36, 172, 52}));
}

TEST_F(StatusDisplayTest, BarColoursAreTakenWhenTheControlIsMade) {
  const std::int16_t indexes[] = {COLOR_ACTIVECAPTION, COLOR_BTNFACE};
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0)};
  SetSysColors(2, indexes, colours);
  Show(50);
  EXPECT_EQ(At(60, 44), fill);
  EXPECT_EQ(At(140, 44), face);
}

TEST_F(StatusDisplayTest, BordersForEachStyle) {
  struct Case {
    std::uint16_t style;
    std::vector<std::pair<int, int>> black;
    std::vector<std::pair<int, int>> background;
  };
  const Case cases[] = {
      {0, {}, {{0, 0}, {1, 1}, {199, 59}}},
      {1, {{0, 0}, {199, 59}, {100, 0}, {0, 30}}, {{1, 1}, {198, 58}}},
      {2, {{0, 0}, {1, 1}, {198, 58}, {199, 59}}, {{2, 2}}},
      {3, {{0, 0}, {3, 3}, {196, 56}, {199, 59}}, {{1, 1}, {2, 2}, {197, 57}, {4, 4}}},
      {7, {}, {{0, 0}, {3, 3}}},  // any other value: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Set(ORVIK_PROP_BORDERSTYLE, c.style);
    Paint();
    for (const auto& p : c.black) EXPECT_EQ(At(p.first, p.second), kBlack) << p.first << "," << p.second;
    for (const auto& p : c.background) EXPECT_EQ(At(p.first, p.second), kWhite) << p.first << "," << p.second;
  }
}

TEST_F(StatusDisplayTest, ABarRepaintThatWouldChangeNoPixelIsLeftOutUnlessSomethingDrewOverIt) {
  // The status line and the bar with its frame: (7, 15) to (193, 53).
  auto pixels = [&] {
    std::vector<COLORREF> out;
    for (int y = 15; y < 53; ++y)
      for (int x = 7; x < 193; ++x) out.push_back(At(x, y));
    return out;
  };
  Show(50, "Request records");
  const std::vector<COLORREF> shown = pixels();
  const RECT bar = Control().status->Bar();
  struct Case {
    const char* what;
    std::function<void()> before;
    bool drawn;
  };
  const Case cases[] = {
      {"a step that changed nothing", [] {}, false},
      {"the bar erased", [&] { InvalidateRect(control, &bar, 1); }, true},
      {"the bar painted over by someone else, then erased",
       [&] {
         HDC dc = GetDC(control);
         HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
         FillRect(dc, &bar, red);
         DeleteObject(red);
         ReleaseDC(control, dc);
         InvalidateRect(control, &bar, 1);
       },
       true},
      {"moved without a repaint", [&] { MoveWindow(control, 14, 12, 200, 60, 0); }, true},
      {"the whole window invalidated", [&] { InvalidateRect(control, nullptr, 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    platform::ClearTextRuns(control);
    Show(50, "Request records");
    EXPECT_EQ(!platform::TextRuns(control).empty(), c.drawn);
    EXPECT_EQ(pixels(), shown);
  }
  // A new percentage or status text is drawn, whatever painted last.
  platform::ClearTextRuns(control);
  Show(51, "Request records");
  EXPECT_EQ(RunsOf("51%").size(), 2u);
  Show(51, "Send reset");
  EXPECT_EQ(RunsOf("Send reset").size(), 1u);
}

}  // namespace
}  // namespace windowtest
