// The pixel surfaces of the top-level windows and the text runs drawn in
// every window, and where on which surface a window draws.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/Surface.h"

namespace platform {

// Where drawing in one window's client coordinates lands: add (dx, dy) to
// reach surface pixels, and keep inside clip (surface pixels).
struct DrawTarget {
  Surface* surface = nullptr;
  int dx = 0;
  int dy = 0;
  PixelRect clip;

  // Fills a rectangle given in client coordinates, clipped.
  void Fill(const PixelRect& client, COLORREF color) const;
};

// The top-level window on whose surface the window draws (itself for a
// top-level window).
HWND SurfaceOwner(HWND hwnd);

class WindowSurfaces {
 public:
  static WindowSurfaces& Instance();

  // The window's place on its top-level ancestor's surface (made or resized
  // to that window's client area first); nullopt for a window that is not
  // valid.
  std::optional<DrawTarget> TargetFor(HWND hwnd);
  // The same, narrowed to what the device context may touch (the area being
  // painted, the selected clipping region); nullopt when it draws nowhere.
  std::optional<DrawTarget> TargetFor(const DeviceContext& dc);

  void AddTextRun(HWND hwnd, TextRun run);
  std::vector<TextRun> TextRunsOf(HWND hwnd) const;
  std::optional<TextRun> LastTextRunOf(HWND hwnd) const;
  void ClearTextRuns(HWND hwnd);
  void SetObserver(std::function<void(HWND, const TextRun&)> observer) { observer_ = std::move(observer); }

  // Forgets the surface and the runs of a window that is gone.
  void Forget(HWND hwnd);
  void Clear();

 private:
  WindowSurfaces() = default;

  std::unordered_map<HWND, std::unique_ptr<Surface>> surfaces_;
  std::unordered_map<HWND, std::deque<TextRun>> runs_;
  std::function<void(HWND, const TextRun&)> observer_;
};

}  // namespace platform
