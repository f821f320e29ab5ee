// The status line and progress bar that a control window shows while it
// works: the session's status text on one line, and under it a bar filled to
// the completion percentage with the percentage centred in it, each half of
// the text in the colour of its side of the fill edge. Also draws the
// window's border for BorderStyle.
//
// It draws through device contexts of its own, in the system font, and takes
// its bar colours from the system colours when it is made.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "text/DynString.h"

class StatusDisplay {
 public:
  // row moves the bar up by row bar rows (3 x half a bar height + a bar
  // height each); the window passes 0, which puts the bar at the bottom.
  StatusDisplay(HWND window, std::uint16_t row);
  // Deletes both brushes.
  ~StatusDisplay();
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;

  // bar, filled and empty from the client rectangle.
  void Layout(HWND window);
  // The bar's one-pixel frame, once shown.
  void DrawFrame(HWND window);
  // Marks the display shown, lays it out and draws the frame.
  void Show(HWND window);
  void Relayout(HWND window);
  // True when the client width no longer fits the bar; a change of height
  // alone does not count.
  bool LayoutOutOfDate(HWND window) const;
  void SetStatusText(HWND window, const DynString& text);
  // Clears the status line to the window's background colour and draws it.
  void DrawStatusLine(HWND window);
  void DrawBar(HWND window);
  // The window's paint, step "update": relayout when needed, take the
  // session's percentage and status text, draw the bar.
  void Update(HWND window, std::int16_t sessionPercent, const DynString& sessionStatus);
  // True when an Update would draw exactly the pixels that are already
  // there: the last Update drew this percentage and status text on this
  // background at this layout, and nothing has drawn over it since.
  bool ShowsAlready(HWND window, std::int16_t sessionPercent, const DynString& sessionStatus, COLORREF backColor) const;
  // Something else drew over the display's area (an erase, the window's own
  // background fill, a move): the next Update draws in full.
  void Overdrawn() { intact_ = false; }
  // The window border for borderStyle (1 Thin, 2 Thick, 3 Double; anything
  // else none), in the paint device context with its current pen.
  static void DrawBorder(HDC dc, HWND window, std::uint16_t borderStyle);

  const RECT& Bar() const { return bar; }

  DynString percentText;
  DynString statusText;
  std::uint16_t percent = 0;  // last given; at most 100 once the bar is drawn
  std::int16_t shown = 0;     // nothing is drawn before the first paint lays it out
  std::uint16_t row = 0;
  RECT bar;
  RECT filled;                  // the completed part
  RECT empty;                   // the remaining part
  COLORREF highlightColor = 0;  // the percentage over the completed part
  HBRUSH fillBrush = 0;
  HBRUSH emptyBrush = 0;
  std::uint16_t barHeight = 0;
  std::uint16_t textHeight = 0;
  std::uint16_t charWidth = 0;

 private:
  void DrawPercent(HDC dc) const;

  // The pixels of the last Update are still there, drawn on drawnBackColor_.
  bool intact_ = false;
  COLORREF drawnBackColor_ = 0;
};
