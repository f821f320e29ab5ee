#include "platform/gdi/GdiTable.h"

#include "platform/base/PlatformReset.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/SystemFont.h"
#include "platform/user/WindowManager.h"
#include "platform/gdi/WindowSurfaces.h"

namespace platform {
namespace {

// Stock handles sit above the values 1..63 that a brush argument may carry
// as a system colour index + 1, and below the created handles.
constexpr HANDLE kStockBase = 0x0040;
constexpr HANDLE kFirstHandle = 0x0100;

GdiObject StockObject(std::int16_t index) {
  GdiObject o;
  o.stock = true;
  switch (index) {
    case WHITE_BRUSH: o.color = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.color = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.color = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.color = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.color = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.hollow = true; break;
    case WHITE_PEN:
      o.kind = GdiKind::Pen;
      o.color = RGB(255, 255, 255);
      break;
    case BLACK_PEN:
      o.kind = GdiKind::Pen;
      o.color = RGB(0, 0, 0);
      break;
    case NULL_PEN:
      o.kind = GdiKind::Pen;
      o.hollow = true;
      break;
    case SYSTEM_FONT: o.kind = GdiKind::Font; break;
  }
  return o;
}

bool IsStockIndex(std::int16_t index) { return (index >= WHITE_BRUSH && index <= NULL_PEN) || index == SYSTEM_FONT; }

// Registered when the library loads, so no hook is added while the platform
// runs its hooks.
[[maybe_unused]] const bool kHooksRegistered = [] {
  // Whatever painting state a test leaves behind goes with the platform's.
  OnPlatformReset(ResetStage::kClients, [] {
    GdiTable::Instance().Clear();
    WindowSurfaces::Instance().Clear();
    ResetSystemFontMetrics();
  });
  // A handle can come back for a new window: its pixels and runs must not.
  OnWindowDestroyed([](HWND hwnd) { WindowSurfaces::Instance().Forget(hwnd); });
  // DefWindowProc's WM_PAINT erases with the class brush, and validates.
  SetDefaultPaint([](HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
  });
  return true;
}();

}  // namespace

GdiTable& GdiTable::Instance() {
  static GdiTable table;
  return table;
}

GdiTable::GdiTable() { Clear(); }

HGDIOBJ GdiTable::StockHandle(std::int16_t index) {
  return IsStockIndex(index) ? static_cast<HGDIOBJ>(kStockBase + index) : HGDIOBJ{0};
}

HANDLE GdiTable::NextHandle() {
  // Handles are not reused until the numbers wrap, so a deleted handle used
  // again is caught as unknown rather than reaching a newer object.
  for (unsigned tries = 0; tries < 0x10000u - kFirstHandle; ++tries) {
    HANDLE h = next_;
    next_ = next_ == 0xFFFF ? kFirstHandle : static_cast<HANDLE>(next_ + 1);
    if (!objects_.count(h) && !dcs_.count(h)) return h;
  }
  return 0;
}

HGDIOBJ GdiTable::AddObject(const GdiObject& object) {
  HANDLE h = NextHandle();
  if (h != 0) objects_[h] = object;
  return h;
}

HDC GdiTable::AddDc(const DeviceContext& dc) {
  HANDLE h = NextHandle();
  if (h != 0) dcs_[h] = dc;
  return h;
}

GdiObject* GdiTable::Object(HGDIOBJ handle) {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

DeviceContext* GdiTable::Dc(HDC handle) {
  auto it = dcs_.find(handle);
  return it == dcs_.end() ? nullptr : &it->second;
}

bool GdiTable::RemoveObject(HGDIOBJ handle) {
  auto it = objects_.find(handle);
  if (it == objects_.end() || it->second.stock) return false;
  objects_.erase(it);
  return true;
}

bool GdiTable::RemoveDc(HDC handle) { return dcs_.erase(handle) != 0; }

bool GdiTable::IsSelected(HGDIOBJ handle) const {
  for (const auto& [h, dc] : dcs_)
    if (dc.brush == handle || dc.pen == handle || dc.font == handle) return true;
  return false;
}

GdiCounts GdiTable::Counts() const {
  GdiCounts c;
  c.deviceContexts = static_cast<int>(dcs_.size());
  for (const auto& [h, o] : objects_) {
    if (o.stock) continue;
    switch (o.kind) {
      case GdiKind::Brush: ++c.brushes; break;
      case GdiKind::Pen: ++c.pens; break;
      case GdiKind::Region: ++c.regions; break;
      case GdiKind::Font: break;
    }
  }
  return c;
}

void GdiTable::Clear() {
  objects_.clear();
  dcs_.clear();
  next_ = kFirstHandle;
  for (std::int16_t i = 0; i <= SYSTEM_FONT; ++i)
    if (IsStockIndex(i)) objects_[StockHandle(i)] = StockObject(i);
}

}  // namespace platform
