// What the platform lets a program or a test see of painting: a window's
// pixels (saved as PNG or read one by one), the text drawn in each window,
// the live device contexts and drawing objects, and the system font's
// metrics.
//
// Every top-level window has a pixel surface the size of its client area,
// white when created; a child window draws into its top-level ancestor's
// surface at its place, clipped to its own client area and its ancestors'.
// Windows draw whether or not they are visible.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/WinTypes.h"

namespace platform {

// Writes the window's client area as an 8-bit RGB PNG file. Fails when the
// window is not valid, its client area is empty, or the file cannot be
// written.
Result<void> SaveWindowPng(HWND hwnd, const std::string& path);

// The colour of a pixel of the window's client area (client coordinates);
// CLR_INVALID outside it or for a window that is not valid.
COLORREF PixelAt(HWND hwnd, std::int16_t x, std::int16_t y);

// One TextOut: the characters as passed, where (in the client coordinates of
// the window the device context belongs to) and in which text colour, also
// when clipping hides some or all of it.
struct TextRun {
  std::string text;
  std::int16_t x = 0;
  std::int16_t y = 0;
  COLORREF color = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The runs drawn in the window, oldest first; only the newest
// kMaxTextRunsPerWindow are kept.
constexpr std::size_t kMaxTextRunsPerWindow = 4096;
std::vector<TextRun> TextRuns(HWND hwnd);
// The newest run drawn in the window, if any.
std::optional<TextRun> LastTextRun(HWND hwnd);
// Forgets the window's runs; 0 forgets those of every window.
void ClearTextRuns(HWND hwnd);
// Called for every run as it is drawn (the command-line program follows the
// status line and percentage this way); nullptr removes it.
void SetTextRunObserver(std::function<void(HWND, const TextRun&)> observer);

// Objects created and not yet deleted (device contexts taken and not yet
// released); stock objects are not counted.
struct GdiCounts {
  int deviceContexts = 0;
  int brushes = 0;
  int pens = 0;
  int regions = 0;
  friend bool operator==(const GdiCounts&, const GdiCounts&) = default;
};
GdiCounts LiveGdiObjects();

// Fixes the system font's reported height and average character width
// (the width is also the advance of every character drawn). Values below 1
// keep the font's own. ResetPlatform restores the font's metrics.
void SetSystemFontMetrics(std::int16_t height, std::int16_t averageWidth);

}  // namespace platform
