#include "platform/gdi/WindowSurfaces.h"

#include "platform/user/User.h"

namespace platform {
namespace {

PixelRect ToPixelRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The window whose surface a window draws into: up through the parents of
// child windows (a pop-up's parent is its owner, whose surface it does not
// share).
HWND TopLevelOf(HWND hwnd) {
  HWND h = hwnd;
  for (int depth = 0; depth < 256; ++depth) {
    if ((static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & WS_CHILD) == 0) break;
    HWND parent = GetParent(h);
    if (parent == 0 || !IsWindow(parent)) break;
    h = parent;
  }
  return h;
}

// The client area of `hwnd` on the surface of `top`.
PixelRect ClientOnSurface(HWND hwnd, HWND top) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  POINT origin{0, 0};
  MapWindowPoints(hwnd, top, &origin, 1);
  return ToPixelRect(rc).Offset(origin.x, origin.y);
}

}  // namespace

HWND SurfaceOwner(HWND hwnd) { return TopLevelOf(hwnd); }

void DrawTarget::Fill(const PixelRect& client, COLORREF color) const {
  surface->Fill(client.Offset(dx, dy).Intersect(clip), color);
}

WindowSurfaces& WindowSurfaces::Instance() {
  static WindowSurfaces surfaces;
  return surfaces;
}

std::optional<DrawTarget> WindowSurfaces::TargetFor(HWND hwnd) {
  if (hwnd == 0 || !IsWindow(hwnd)) return std::nullopt;
  HWND top = TopLevelOf(hwnd);
  RECT topClient;
  GetClientRect(top, &topClient);
  auto& surface = surfaces_[top];
  if (!surface) {
    surface = std::make_unique<Surface>(topClient.right - topClient.left, topClient.bottom - topClient.top);
  } else {
    surface->Resize(topClient.right - topClient.left, topClient.bottom - topClient.top);
  }

  DrawTarget t;
  t.surface = surface.get();
  POINT origin{0, 0};
  MapWindowPoints(hwnd, top, &origin, 1);
  t.dx = origin.x;
  t.dy = origin.y;
  // A child shows only inside its own client area and every ancestor's.
  t.clip = ClientOnSurface(hwnd, top).Intersect(surface->Bounds());
  for (HWND h = hwnd; h != top;) {
    h = GetParent(h);
    if (h == 0) break;
    t.clip = t.clip.Intersect(ClientOnSurface(h, top));
  }
  return t;
}

std::optional<DrawTarget> WindowSurfaces::TargetFor(const DeviceContext& dc) {
  std::optional<DrawTarget> t = TargetFor(dc.hwnd);
  if (!t) return std::nullopt;
  if (dc.paintArea) t->clip = t->clip.Intersect(dc.paintArea->Offset(t->dx, t->dy));
  if (dc.clip) t->clip = t->clip.Intersect(dc.clip->Offset(t->dx, t->dy));
  return t;
}

void WindowSurfaces::AddTextRun(HWND hwnd, TextRun run) {
  auto& runs = runs_[hwnd];
  if (runs.size() >= kMaxTextRunsPerWindow) runs.pop_front();
  runs.push_back(std::move(run));
  if (observer_) {
    // Copies: the observer may draw (dropping this run from the list) or
    // replace itself.
    auto observer = observer_;
    TextRun shown = runs.back();
    observer(hwnd, shown);
  }
}

std::vector<TextRun> WindowSurfaces::TextRunsOf(HWND hwnd) const {
  auto it = runs_.find(hwnd);
  if (it == runs_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::optional<TextRun> WindowSurfaces::LastTextRunOf(HWND hwnd) const {
  auto it = runs_.find(hwnd);
  if (it == runs_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

void WindowSurfaces::ClearTextRuns(HWND hwnd) {
  if (hwnd == 0) {
    runs_.clear();
  } else {
    runs_.erase(hwnd);
  }
}

void WindowSurfaces::Forget(HWND hwnd) {
  surfaces_.erase(hwnd);
  runs_.erase(hwnd);
}

void WindowSurfaces::Clear() {
  surfaces_.clear();
  runs_.clear();
  observer_ = nullptr;
}

}  // namespace platform
