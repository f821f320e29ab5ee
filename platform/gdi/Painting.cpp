// Device contexts of windows (GetDC, BeginPaint and their releases) and what
// the platform shows of painting (Painting.h).
#include "platform/gdi/Painting.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTable.h"
#include "platform/gdi/PngFile.h"
#include "platform/user/User.h"
#include "platform/gdi/WindowSurfaces.h"
#include "platform/user/Screen.h"

namespace platform {
namespace {

GdiTable& Table() { return GdiTable::Instance(); }
WindowSurfaces& Surfaces() { return WindowSurfaces::Instance(); }

DeviceContext FreshDc(HWND hwnd, bool forPaint) {
  DeviceContext dc;
  dc.hwnd = hwnd;
  dc.forPaint = forPaint;
  dc.brush = GetStockObject(WHITE_BRUSH);
  dc.pen = GetStockObject(BLACK_PEN);
  dc.font = GetStockObject(SYSTEM_FONT);
  return dc;
}

// A screen shows what was drawn once the device context goes back.
void NoteDrawn(HWND hwnd) {
  if (Screen* screen = CurrentScreen(); screen != nullptr && hwnd != 0 && IsWindow(hwnd))
    screen->SurfaceChanged(SurfaceOwner(hwnd));
}

}  // namespace

Result<void> SaveWindowPng(HWND hwnd, const std::string& path) {
  auto target = Surfaces().TargetFor(hwnd);
  if (!target) return Failure{"no such window"};
  RECT rc;
  GetClientRect(hwnd, &rc);
  PixelRect area = PixelRect{rc.left, rc.top, rc.right, rc.bottom}.Offset(target->dx, target->dy);
  return WriteSurfacePng(*target->surface, area, target->clip, path);
}

COLORREF PixelAt(HWND hwnd, std::int16_t x, std::int16_t y) {
  auto target = Surfaces().TargetFor(hwnd);
  if (!target) return CLR_INVALID;
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom) return CLR_INVALID;
  int sx = x + target->dx;
  int sy = y + target->dy;
  const PixelRect& c = target->clip;
  if (sx < c.left || sx >= c.right || sy < c.top || sy >= c.bottom) return CLR_INVALID;
  return target->surface->Pixel(sx, sy);
}

std::vector<TextRun> TextRuns(HWND hwnd) { return Surfaces().TextRunsOf(hwnd); }
std::optional<TextRun> LastTextRun(HWND hwnd) { return Surfaces().LastTextRunOf(hwnd); }
void ClearTextRuns(HWND hwnd) { Surfaces().ClearTextRuns(hwnd); }
void SetTextRunObserver(std::function<void(HWND, const TextRun&)> observer) {
  Surfaces().SetObserver(std::move(observer));
}

GdiCounts LiveGdiObjects() { return Table().Counts(); }

}  // namespace platform

using platform::DeviceContext;
using platform::FreshDc;
using platform::PixelRect;

HDC GetDC(HWND hwnd) {
  // Window 0 gives a context that draws nowhere, for text metrics.
  if (hwnd != 0 && !IsWindow(hwnd)) return 0;
  return platform::Table().AddDc(FreshDc(hwnd, false));
}

std::int16_t ReleaseDC(HWND hwnd, HDC hdc) {
  DeviceContext* dc = platform::Table().Dc(hdc);
  // A paint context goes back through EndPaint only.
  if (dc == nullptr || dc->forPaint || dc->hwnd != hwnd) return 0;
  const bool removed = platform::Table().RemoveDc(hdc);
  if (removed) platform::NoteDrawn(hwnd);
  return removed ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (ps == nullptr) return 0;
  *ps = PAINTSTRUCT{};
  if (hwnd == 0 || !IsWindow(hwnd)) return 0;

  RECT update{};
  BOOL erase = 0;
  if (!GetUpdateRect(hwnd, &update, &erase)) {
    update = RECT{};
    erase = 0;
  }
  // The update area is taken now, so what is invalidated while painting
  // brings another paint.
  ValidateRect(hwnd, nullptr);

  DeviceContext dc = FreshDc(hwnd, true);
  dc.paintArea = PixelRect{update.left, update.top, update.right, update.bottom};
  HDC hdc = platform::Table().AddDc(dc);
  if (hdc == 0) return 0;
  ps->hdc = hdc;
  ps->rcPaint = update;
  if (erase) {
    // A procedure that leaves the erasing undone (returns 0) gets the area
    // filled with its class background.
    if (SendMessage(hwnd, WM_ERASEBKGND, hdc, 0) == 0) {
      ps->fErase = 1;
      HBRUSH background = GetClassWord(hwnd, GCW_HBRBACKGROUND);
      if (background != 0) FillRect(hdc, &update, background);
    }
  }
  return hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return;
  DeviceContext* dc = platform::Table().Dc(ps->hdc);
  if (dc == nullptr || !dc->forPaint || dc->hwnd != hwnd) return;
  platform::Table().RemoveDc(ps->hdc);
  platform::NoteDrawn(hwnd);
}
