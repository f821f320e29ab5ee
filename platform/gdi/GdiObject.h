// One drawing object behind a GDI handle: a brush, a pen, a font or a
// rectangular region.
#pragma once

#include <cstdint>

#include "platform/gdi/Surface.h"
#include "platform/base/WinTypes.h"

namespace platform {

enum class GdiKind { Brush, Pen, Font, Region };

struct GdiObject {
  GdiKind kind = GdiKind::Brush;
  bool stock = false;
  COLORREF color = 0;         // brush and pen
  bool hollow = false;        // a brush that paints nothing, or a null pen
  std::int16_t penWidth = 1;  // pixels, at least 1
  PixelRect rect;             // region, device coordinates; empty is the null region
};

}  // namespace platform
