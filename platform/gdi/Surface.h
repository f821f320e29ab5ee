// A pixel surface: the RGB picture of one top-level window's client area,
// 8 bits a channel, rows top to bottom. Coordinates are surface pixels;
// everything outside the surface is ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/WinTypes.h"

namespace platform {

// A rectangle in 32-bit coordinates, right and bottom exclusive, so offsets
// and intersections of 16-bit rectangles cannot overflow.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  PixelRect Intersect(const PixelRect& other) const;
  PixelRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class Surface {
 public:
  // Sides beyond this are cut off (a window of 32767 pixels a side would
  // otherwise take gigabytes); drawing past them is clipped like any other.
  static constexpr int kMaxSide = 4096;

  // A new surface is white.
  Surface(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelRect Bounds() const { return {0, 0, width_, height_}; }

  // Keeps the pixels that still fit; new pixels are white.
  void Resize(int width, int height);

  void Fill(const PixelRect& rect, COLORREF color);
  void SetPixel(int x, int y, COLORREF color);
  // Pixels left..right-1 of row y (a text glyph's run of set pixels).
  void FillRow(int y, int left, int right, COLORREF color);
  // CLR_INVALID outside the surface.
  COLORREF Pixel(int x, int y) const;

  // Rows of Width() * 3 bytes: red, green, blue.
  const std::uint8_t* Data() const { return pixels_.data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace platform
