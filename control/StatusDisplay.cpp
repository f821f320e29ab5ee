/*
 * Paints a one-line status text and a percentage bar straight into a window, through device
 * contexts it gets and releases within each drawing call. Show must come first, since until then
 * the drawing steps for frame, status line and bar leave the window untouched. Update is the usual
 * route after that: it brings the geometry up to date, then draws the text and the bar from it,
 * and records what was drawn. ShowsAlready compares against that record so a caller can skip a
 * repaint.
 */
#include "control/StatusDisplay.h"

#include "control/ControlInstance.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

StatusDisplay::StatusDisplay(HWND window, std::uint16_t rowNumber)
    : percentText("00%"), row(rowNumber), highlightColor(RGB(255, 255, 255)) {
  // The metrics are those of the font a fresh device context carries, as no font is selected here
  // or when drawing. Bar height, text placement and centring all follow from them.
  HDC dc = GetDC(window);
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);
  ReleaseDC(window, dc);
  fillBrush = CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
  emptyBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  textHeight = static_cast<std::uint16_t>(metrics.tmHeight);
  barHeight = textHeight;
  charWidth = static_cast<std::uint16_t>(metrics.tmAveCharWidth);
}

StatusDisplay::~StatusDisplay() {
  DeleteObject(fillBrush);
  DeleteObject(emptyBrush);
}

// All distances derive from the bar height. With height 16, row 0 and a 200 by 100 client area,
// half is 8 and the bar runs from 8 to 192 across and 76 to 92 down; row 1 would lift it by 40.
void StatusDisplay::Layout(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  const int h = barHeight;
  const int half = h / 2;
  const RECT before = bar;
  r.bottom = static_cast<std::int16_t>(r.bottom - row * (3 * half + h));
  bar.left = static_cast<std::int16_t>(r.left + half);
  bar.top = static_cast<std::int16_t>(r.bottom - half - h);
  bar.right = static_cast<std::int16_t>(r.right - half);
  bar.bottom = static_cast<std::int16_t>(r.bottom - half);
  filled = bar;
  // The split starts at 0 percent, with the completed part empty, until DrawBar moves the edge.
  filled.right = bar.left;
  empty = bar;
  // Pixels drawn at the old position no longer match, so ShowsAlready must fail until the next
  // full Update.
  if (!(bar == before)) intact_ = false;
}

void StatusDisplay::DrawFrame(HWND window) {
  if (shown == 0) return;
  HDC dc = GetDC(window);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle leaves out its right and bottom edges, so these offsets put the outline just outside
  // the area that FillRect covers.
  Rectangle(dc, static_cast<std::int16_t>(bar.left - 1), static_cast<std::int16_t>(bar.top - 1),
            static_cast<std::int16_t>(bar.right + 1), static_cast<std::int16_t>(bar.bottom + 1));
  SelectObject(dc, oldBrush);
  ReleaseDC(window, dc);
}

void StatusDisplay::Show(HWND window) {
  shown = 1;
  Layout(window);
  DrawFrame(window);
}

void StatusDisplay::Relayout(HWND window) {
  Layout(window);
  DrawFrame(window);
}

bool StatusDisplay::LayoutOutOfDate(HWND window) const {
  RECT r;
  GetClientRect(window, &r);
  // Layout takes half the height, rounded down, off each side, so an odd height loses one: 17
  // gives margins of 8 and 8, together 16.
  const int evenHeight = barHeight & ~1;
  return evenHeight + bar.right - bar.left + r.left != r.right;
}

void StatusDisplay::SetStatusText(HWND window, const DynString& text) {
  statusText.Assign(text);
  DrawStatusLine(window);
}

void StatusDisplay::DrawStatusLine(HWND window) {
  if (shown == 0) return;
  const int y = bar.top - textHeight - textHeight / 4;
  HDC dc = GetDC(window);
  const ControlInstance* control = ControlInstanceOf(window);
  HBRUSH background = CreateSolidBrush(control != nullptr ? control->backColor : RGB(255, 255, 255));
  // The whole line is cleared, so a shorter text leaves nothing of a longer one.
  const RECT line{static_cast<std::int16_t>(bar.left - 1), static_cast<std::int16_t>(y - 1),
                  static_cast<std::int16_t>(bar.right + 1), static_cast<std::int16_t>(bar.top - 1)};
  FillRect(dc, &line, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, bar.left, static_cast<std::int16_t>(y), statusText.Text(),
          static_cast<std::int16_t>(statusText.Length()));
  ReleaseDC(window, dc);
}

void StatusDisplay::DrawPercent(HDC dc) const {
  const std::int16_t length = static_cast<std::int16_t>(percentText.Length());
  // The width is an estimate from the average character width. Both passes of DrawBar get the same
  // x from it, so the two colours of the text line up.
  const auto textWidth = static_cast<std::uint16_t>(length * charWidth);
  const int x = bar.left + (bar.right - bar.left) / 2 - textWidth / 2;
  TextOut(dc, static_cast<std::int16_t>(x), bar.top, percentText.Text(), length);
}

void StatusDisplay::DrawBar(HWND window) {
  HDC dc = GetDC(window);
  SetBkMode(dc, TRANSPARENT);
  // Clamping before the edge is computed keeps the fill inside the bar, and the clamped value is
  // what ShowsAlready later compares.
  if (percent > 100) percent = 100;
  const std::uint16_t p = percent;
  if (shown != 0) {
    DrawFrame(window);
    const std::int32_t width = bar.right - bar.left;
    // Multiplying before dividing keeps the precision: a bar from 8 to 192 at 50 percent gives 8 +
    // 184 * 50 / 100 = 100.
    const auto edge = static_cast<std::int16_t>(bar.left + width * p / 100);
    filled.right = edge;
    empty.left = edge;
    FillRect(dc, &empty, emptyBrush);
    // The number text of 0 is empty, hence the explicit digit.
    if (p == 0) {
      percentText.Assign("0");
    } else {
      percentText.Assign(p);
    }
    percentText.Append("%");
    DrawPercent(dc);
    if (p > 0) {
      // The completed part and the half of the text over it, in white.
      POINT corners[2] = {{filled.left, filled.top}, {filled.right, filled.bottom}};
      // Clip regions are in device units, while the bar is in logical ones.
      LPtoDP(dc, corners, 2);
      HRGN clip = CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
      // The device context keeps its own copy of the region, so the handle can be deleted while
      // the clip is in force.
      SelectClipRgn(dc, clip);
      SetTextColor(dc, highlightColor);
      FillRect(dc, &filled, fillBrush);
      DrawPercent(dc);
      DeleteObject(clip);
    }
  }
  ReleaseDC(window, dc);
}

void StatusDisplay::Update(HWND window, std::int16_t sessionPercent, const DynString& sessionStatus) {
  // This has to precede the drawing, which takes its positions from bar.
  if (LayoutOutOfDate(window)) Relayout(window);
  percent = static_cast<std::uint16_t>(sessionPercent);
  SetStatusText(window, sessionStatus);
  DrawBar(window);
  const ControlInstance* control = ControlInstanceOf(window);
  drawnBackColor_ = control != nullptr ? control->backColor : RGB(255, 255, 255);
  // Set last, because a relayout above may have cleared it; it stays false when nothing was drawn.
  intact_ = shown != 0;
}

bool StatusDisplay::ShowsAlready(HWND window, std::int16_t sessionPercent, const DynString& sessionStatus,
                                 COLORREF backColor) const {
  if (!intact_ || backColor != drawnBackColor_ || LayoutOutOfDate(window)) return false;
  // A percentage above 100 is drawn (and kept) as 100, so only one the bar
  // already holds unchanged counts as the same.
  return static_cast<std::uint16_t>(sessionPercent) == percent && statusText.Equals(sessionStatus);
}

void StatusDisplay::DrawBorder(HDC dc, HWND window, std::uint16_t borderStyle) {
  RECT r;
  GetClientRect(window, &r);
  // The hollow brush keeps what is already painted inside the border.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  auto inset = [&](int by) {
    Rectangle(dc, static_cast<std::int16_t>(r.left + by), static_cast<std::int16_t>(r.top + by),
              static_cast<std::int16_t>(r.right - by), static_cast<std::int16_t>(r.bottom - by));
  };
  switch (borderStyle) {
    case 1: inset(0); break;  // Thin
    case 2:                   // Thick
      inset(0);
      inset(1);
      break;
    case 3:  // Double
      inset(0);
      // Lines at offsets 0 and 3 leave a gap of two pixels with a one-pixel pen.
      inset(3);
      break;
    default: break;  // None
  }
  SelectObject(dc, oldBrush);
}
