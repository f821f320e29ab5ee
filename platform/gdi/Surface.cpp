/*
 * Keeps a window's picture in one packed buffer, three bytes a pixel, and clips drawing to its
 * bounds. The constructor and Resize clamp both sides to 0..kMaxSide, and the buffer always holds
 * width_ * height_ * 3 bytes, which the offset arithmetic in the other methods relies on.
 */
#include "platform/gdi/Surface.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"

namespace platform {

PixelRect PixelRect::Intersect(const PixelRect& other) const {
  PixelRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
              std::min(bottom, other.bottom)};
  // Disjoint inputs give crossed edges: 0..10 and 20..30 yield left 20, right 10. Returning zeros
  // makes all empty results compare equal.
  if (r.Empty()) return {};
  return r;
}

namespace {
int Side(int n) { return std::clamp(n, 0, Surface::kMaxSide); }
}  // namespace

Surface::Surface(int width, int height)
    : width_(Side(width)), height_(Side(height)), pixels_(static_cast<std::size_t>(width_) * height_ * 3, 0xFF) {}

void Surface::Resize(int width, int height) {
  width = Side(width);
  height = Side(height);
  // Compared after clamping, so asking for 5000 on a side already 4096 changes nothing.
  if (width == width_ && height == height_) return;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0xFF);
  int keepWidth = std::min(width, width_);
  int keepHeight = std::min(height, height_);
  // Row by row, because a new width moves the start of each row after the first.
  for (int y = 0; y < keepHeight; ++y)
    std::copy_n(&pixels_[static_cast<std::size_t>(y) * width_ * 3], keepWidth * 3,
                &pixels[static_cast<std::size_t>(y) * width * 3]);
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
}

void Surface::Fill(const PixelRect& rect, COLORREF color) {
  PixelRect r = rect.Intersect(Bounds());
  if (r.Empty()) return;
  // The first row pixel by pixel, every other row a copy of it: the status
  // line and the bar are filled at every step of an exchange.
  const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * 3;
  // At width 100, pixel (2, 1) starts at byte (100 + 2) * 3 = 306.
  std::uint8_t* first = &pixels_[(static_cast<std::size_t>(r.top) * width_ + r.left) * 3];
  for (std::size_t i = 0; i < rowBytes; i += 3) {
    first[i] = GetRValue(color);
    first[i + 1] = GetGValue(color);
    first[i + 2] = GetBValue(color);
  }
  for (int y = r.top + 1; y < r.bottom; ++y) {
    std::copy_n(first, rowBytes, &pixels_[(static_cast<std::size_t>(y) * width_ + r.left) * 3]);
  }
}

void Surface::SetPixel(int x, int y, COLORREF color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  p[0] = GetRValue(color);
  p[1] = GetGValue(color);
  p[2] = GetBValue(color);
}

void Surface::FillRow(int y, int left, int right, COLORREF color) {
  if (y < 0 || y >= height_) return;
  // Clipping can leave left at or beyond right; the loop then writes nothing.
  left = std::max(left, 0);
  right = std::min(right, width_);
  std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + left) * 3];
  for (int x = left; x < right; ++x, p += 3) {
    p[0] = GetRValue(color);
    p[1] = GetGValue(color);
    p[2] = GetBValue(color);
  }
}

COLORREF Surface::Pixel(int x, int y) const {
  // RGB leaves the top byte zero, so no stored colour, white included, equals CLR_INVALID.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

}  // namespace platform
