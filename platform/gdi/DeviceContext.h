// The state of one device context: the window it draws into, what is
// selected into it and how text is drawn.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/base/WinTypes.h"

namespace platform {

struct DeviceContext {
  HWND hwnd = 0;          // 0: draws nowhere (metrics only)
  bool forPaint = false;  // from BeginPaint: released by EndPaint only
  HBRUSH brush = 0;
  HPEN pen = 0;
  HFONT font = 0;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF backColor = RGB(255, 255, 255);
  std::int16_t backMode = OPAQUE;
  // Both in the window's client coordinates: the area being painted (paint
  // contexts) and the selected clipping region.
  std::optional<PixelRect> paintArea;
  std::optional<PixelRect> clip;
};

}  // namespace platform
