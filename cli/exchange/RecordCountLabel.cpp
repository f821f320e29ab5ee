/*
 * Creates a child window of its own class and keeps the count as that window's text, which the
 * paint handler reads back. Place must succeed before Show has any effect; Show then replaces the
 * text and asks for a repaint.
 */
#include "cli/exchange/RecordCountLabel.h"

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

namespace cli {
namespace {

constexpr char kClassName[] = "OrvikRecordCount";

// Its text on the form's colour, from its top left corner.
LRESULT LabelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  char text[64];
  const std::int16_t length = GetWindowText(hwnd, text, sizeof text);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  TextOut(dc, 0, 0, text, length);
  EndPaint(hwnd, &ps);
  return 0;
}

}  // namespace

RecordCountLabel::~RecordCountLabel() {
  // A form destroys its child windows along with itself, so the handle may already be dead here.
  if (window_ != 0 && IsWindow(window_)) DestroyWindow(window_);
}

bool RecordCountLabel::Place(HWND form, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) {
  if (!IsClassRegistered(kClassName)) {
    WNDCLASS wc;
    wc.lpfnWndProc = &LabelProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (RegisterClass(&wc) == 0) return false;
  }
  window_ = CreateWindow(kClassName, "", WS_CHILD | WS_VISIBLE, x, y, width, height, form, 0, 0, nullptr);
  if (window_ == 0) return false;
  // shown_ starts at the largest size_t, so this first 0 differs from it and is written.
  Show(0);
  return true;
}

void RecordCountLabel::Show(std::size_t records) {
  if (window_ == 0 || records == shown_) return;
  shown_ = records;
  const std::string text = std::to_string(records) + (records == 1 ? " record" : " records");
  SetWindowText(window_, text.c_str());
  // The last argument asks for the background to be erased: the text is drawn transparently, over
  // whatever is there.
  InvalidateRect(window_, nullptr, 1);
}

}  // namespace cli
