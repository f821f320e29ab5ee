// Window classes, windows and the messages between them.

#include "platform/user/WindowManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/FarPointer.h"
#include "platform/base/PlatformReset.h"
#include "platform/loop/MessageQueue.h"
#include "platform/user/Screen.h"
#include "platform/user/User.h"
#include "platform/user/WindowTimers.h"

namespace platform {
namespace {

// Compares without regard to case, for ASCII letters only, so "Edit" and "EDIT" are one name. The
// length test comes first, which keeps the loop inside both strings; b must not be null.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What Register copies out of a WNDCLASS. The class list and every window of the class share
// ownership, so a window can go on reading its class after the class has left the list.
struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WindowProc proc = nullptr;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::int16_t windowExtra = 0;
  std::vector<BYTE> classExtra;
  int windows = 0;  // live windows of this class
};

// One window's record, owned by the manager. Handlers run in the middle of most operations and may
// destroy it, so code looks the window up again by handle after a Send instead of keeping a Window
// pointer across it.
struct Window {
  HWND handle = 0;
  std::shared_ptr<WindowClass> cls;
  WindowProc proc = nullptr;
  DWORD style = 0;
  HWND parent = 0;
  WORD id = 0;
  HINSTANCE instance = 0;
  RECT rect;  // in the parent's client coordinates (screen for a top-level window)
  std::string text;
  std::vector<BYTE> extra;
  // The window's own flag, kept apart from style, where WS_VISIBLE is always stripped. A visible
  // window inside a hidden parent is still not on screen; ShowsOnScreen checks the whole chain.
  bool visible = false;

  // The paint state: update, in client coordinates, means something only while invalid is true,
  // and erase stays set until the whole update area is validated.
  bool invalid = false;
  RECT update;
  bool erase = false;
  unsigned validations = 0;  // ValidateRect calls, to notice a paint that left the window invalid

  int busy = 0;  // handlers of this window running now
  // Set before WM_DESTROY goes out, so a second Destroy from inside a handler returns false and
  // the closing messages are not sent twice.
  bool destroying = false;
  bool dead = false;  // WM_NCDESTROY sent: the handle is no longer valid
  // Creation sequence number. The live map has no order of its own, so painting, hit testing and
  // destruction take theirs from this.
  std::uint64_t order = 0;
};

// Holds the screen set by SetScreen. It may be null, in which case windows work without telling
// anyone of their changes, so each use tests it first.
Screen*& ScreenInUse() {
  static Screen* screen = nullptr;
  return screen;
}

// DefWindowProc's WM_PAINT, as the painting layer set it (SetDefaultPaint).
DefaultPaint& DefaultPaintInUse() {
  // While this is null, DefWindowProc answers WM_PAINT by validating the window without drawing.
  static DefaultPaint paint = nullptr;
  return paint;
}

// A window with a surface of its own, which a screen shows as a window.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }

// Areas that only touch count as no overlap and give RECT{}. For example {0,0,100,100} and
// {50,60,200,80} meet in {50,60,100,80}.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Gives the bounding box, which may take in ground that neither rectangle covers: {0,0,10,10} and
// {20,0,30,10} give {0,0,30,10}. An empty side is ignored, otherwise its corners would stretch the
// result.
RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The sums are made in int and then narrowed back to the 16-bit coordinates.
RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{static_cast<std::int16_t>(r.left + dx), static_cast<std::int16_t>(r.top + dy),
              static_cast<std::int16_t>(r.right + dx), static_cast<std::int16_t>(r.bottom + dy)};
}

// Owns all window records and the class list. A record lives in live_ from Create until Bury; if
// one of its handlers is still running then, it waits in dead_ until Call sees the last handler
// return. Messages are plain synchronous calls, so any Send may re-enter the manager and change
// these containers. That is why loops which send messages walk copied lists of handles.
class WindowManager {
 public:
  static WindowManager& Instance() {
    // Made on first use, so the static initializer that registers the reset hooks can run in any
    // order with others. It is never deleted, so no window is torn down by static destructors at
    // exit.
    static WindowManager* manager = new WindowManager;
    return *manager;
  }

  // ---- classes ----
  std::shared_ptr<WindowClass> FindClass(const char* name) const {
    if (!name) return nullptr;
    for (const auto& c : classes_) {
      if (SameName(c->name, name)) return c;
    }
    return nullptr;
  }

  ATOM Register(const WNDCLASS& wc) {
    // Returns 0 for a missing or empty name, or one already taken in any letter case. Names are
    // shared by all instances.
    if (!wc.lpszClassName || !*wc.lpszClassName || FindClass(wc.lpszClassName)) return 0;
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->atom = nextAtom_++;
    // Atoms run from 0xC000 to the top of the range; on wrapping to 0, which means failure to
    // callers, the count starts again at 0xC000.
    if (nextAtom_ == 0) nextAtom_ = 0xC000;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    // Negative extra sizes are taken as zero; otherwise the conversion to size_t would ask for a
    // huge buffer.
    c->windowExtra = wc.cbWndExtra > 0 ? wc.cbWndExtra : 0;
    c->classExtra.assign(wc.cbClsExtra > 0 ? static_cast<std::size_t>(wc.cbClsExtra) : 0, 0);
    classes_.push_back(c);
    return c->atom;
  }

  bool Unregister(const char* name) {
    auto c = FindClass(name);
    // A class cannot go while windows of it exist.
    if (!c || c->windows > 0) return false;
    std::erase(classes_, c);
    return true;
  }

  // Drops every class registered with a module instance (its windows first).
  void UnregisterModuleClasses(HINSTANCE instance) {
    // Handles are collected before anything is destroyed, as Destroy runs handlers that can change
    // the live map. Windows already being destroyed are left to the call that began it; their
    // shared pointer keeps the class alive meanwhile.
    std::vector<HWND> doomed;
    for (Window* w : Ordered()) {
      if (w->cls->instance == instance && !w->destroying) doomed.push_back(w->handle);
    }
    for (HWND h : doomed) Destroy(h);
    std::erase_if(classes_, [instance](const auto& c) { return c->instance == instance; });
  }

  void ClearClasses() { classes_.clear(); }

  // ---- windows ----
  Window* Find(HWND hwnd) const {
    if (hwnd == 0) return nullptr;
    auto it = live_.find(hwnd);
    return it == live_.end() ? nullptr : it->second.get();
  }

  // Live windows in creation order.
  std::vector<Window*> Ordered() const {
    std::vector<Window*> all;
    all.reserve(live_.size());
    for (const auto& [h, w] : live_) all.push_back(w.get());
    // The map's own order is arbitrary, and callers rely on older windows coming first.
    std::sort(all.begin(), all.end(), [](const Window* a, const Window* b) { return a->order < b->order; });
    return all;
  }

  // Handles, not records: a message sent to one may destroy the others.
  std::vector<HWND> ChildrenOf(HWND parent) const {
    std::vector<HWND> children;
    for (Window* w : Ordered()) {
      if (w->parent == parent) children.push_back(w->handle);
    }
    return children;
  }

  // Selects by having no parent, which differs from IsTopLevel: a window created with a parent but
  // without WS_CHILD is top-level to the screen, yet is reached here only through its parent.
  std::vector<HWND> TopLevel() const {
    std::vector<HWND> tops;
    for (Window* w : Ordered()) {
      if (w->parent == 0) tops.push_back(w->handle);
    }
    return tops;
  }

  int Count() const { return static_cast<int>(live_.size()); }

  HWND Create(const char* className, const char* name, DWORD style, std::int16_t x, std::int16_t y, std::int16_t width,
              std::int16_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    // All refusals come before the record exists, so returning 0 here leaves nothing to undo. A
    // parent must be live, and WS_CHILD demands one.
    auto cls = FindClass(className);
    if (!cls) return 0;
    if (parent != 0 && !Find(parent)) return 0;
    if ((style & WS_CHILD) && parent == 0) return 0;
    const HWND handle = NewHandle();
    if (handle == 0) return 0;

    auto w = std::make_unique<Window>();
    w->handle = handle;
    w->cls = cls;
    w->proc = cls->proc;
    // WS_VISIBLE is left out because the window starts hidden; Show at the end of creation makes
    // it visible once the handlers have set it up.
    w->style = style & ~WS_VISIBLE;
    w->parent = parent;
    // For a child window the menu argument carries its identifier, the value GetWindowWord returns
    // for GWW_ID.
    w->id = (style & WS_CHILD) ? menu : 0;
    w->instance = instance;
    // Negative sizes become zero in the stored rectangle, while the CREATESTRUCT below carries the
    // values as the caller gave them.
    w->rect = RECT{x, y, static_cast<std::int16_t>(x + std::max<std::int16_t>(width, 0)),
                   static_cast<std::int16_t>(y + std::max<std::int16_t>(height, 0))};
    w->extra.assign(static_cast<std::size_t>(cls->windowExtra), 0);
    w->order = nextOrder_++;
    ++cls->windows;
    // The window must be findable before the first message, since its handler may already call
    // functions with this handle.
    live_.emplace(handle, std::move(w));

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = name;
    cs.lpszClass = className;
    // The structure is on this stack frame and its far pointer is released before Create returns,
    // so a handler must copy what it wants to keep.
    const FARPTR ref = MakeFarPointer(&cs);

    // Zero refuses the window. Send also gives 0 when there is no procedure, so a class registered
    // without one cannot produce windows.
    bool ok = Send(handle, WM_NCCREATE, 0, ref) != 0;
    if (!ok) {
      // The window never came to be: it hears only the closing WM_NCDESTROY.
      if (Window* still = Find(handle)) {
        still->destroying = true;
        Send(handle, WM_NCDESTROY, 0, 0);
        Bury(handle);
      }
      ReleaseFarPointer(ref);
      return 0;
    }
    // The handler may have destroyed the window during WM_NCCREATE, hence the lookup. Only -1 from
    // WM_CREATE refuses; then the full Destroy sequence runs, unlike after a refused WM_NCCREATE.
    ok = Find(handle) && Send(handle, WM_CREATE, 0, ref) != -1;
    ReleaseFarPointer(ref);
    if (!ok) {
      Destroy(handle);
      return 0;
    }
    if (Window* made = Find(handle)) {
      // A copy, because the WM_SIZE handler may destroy the window before WM_MOVE is built from
      // the same rectangle.
      const RECT r = made->rect;
      Send(handle, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
      Send(handle, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
    }
    if (!Find(handle)) return 0;
    if (style & WS_VISIBLE) Show(handle, true);
    // Showing runs handlers too, so the handle is returned only if the window outlived them.
    return Find(handle) ? handle : 0;
  }

  // Messages go out parent first, then children, then the parent's last one. For parent P with
  // child C: P gets WM_DESTROY, C gets WM_DESTROY and WM_NCDESTROY, then P gets WM_NCDESTROY. P's
  // handle stays valid until Bury, so its children can still reach it.
  bool Destroy(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return false;
    w->destroying = true;
    // The parent shows again what the window covered.
    if (w->visible && w->parent != 0) {
      const RECT covered = w->rect;
      Invalidate(w->parent, &covered, true);
    }
    Send(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(hwnd)) Destroy(child);
    Send(hwnd, WM_NCDESTROY, 0, 0);
    Bury(hwnd);
    return true;
  }

  void DestroyAll() {
    for (HWND h : TopLevel()) Destroy(h);
    // Handlers may create windows while others are going, and a window may have a parent that is
    // no longer live, so this repeats from the oldest survivor until none is left.
    while (!live_.empty()) {
      const std::size_t before = live_.size();
      Destroy(Ordered().front()->handle);
      if (live_.size() == before) break;  // destroyed while already being destroyed
    }
  }

  // ---- messages ----
  LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The call is direct and returns the handler's result; an unknown handle or a missing
    // procedure gives 0.
    Window* w = Find(hwnd);
    if (!w || !w->proc) return 0;
    return Call(w, w->proc, msg, wParam, lParam);
  }

  // Runs a procedure for a window, keeping its record alive meanwhile: a
  // handler may destroy its own window.
  LRESULT Call(Window* w, WindowProc proc, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A count and not a flag, because handlers nest: a WM_COMMAND handler may send its own window
    // another message, and the record must last until the outermost one returns.
    ++w->busy;
    const LRESULT result = proc(w->handle, msg, wParam, lParam);
    --w->busy;
    // After this w may be gone, so nothing below may touch it; the result was saved beforehand.
    if (w->busy == 0 && w->dead) FreeRecord(w);
    return result;
  }

  // ---- painting ----
  void Invalidate(HWND hwnd, const RECT* rect, bool erase) {
    Window* w = Find(hwnd);
    if (!w) return;
    RECT client = ClientRect(*w);
    RECT area = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(area)) return;
    // Areas pile up into one bounding rectangle until validated. The old update value is used only
    // if the window was already invalid.
    w->update = w->invalid ? Union(w->update, area) : area;
    w->invalid = true;
    w->erase = w->erase || erase;
    // Children in the area are drawn over by the parent's paint, so they
    // paint again too.
    for (HWND childHandle : ChildrenOf(hwnd)) {
      Window* child = Find(childHandle);
      if (!child->visible) continue;
      const RECT overlap = Intersect(area, child->rect);
      if (IsEmpty(overlap)) continue;
      // Moves the overlap into the child's coordinates. With area {0,0,30,30} and a child at
      // {10,10,50,50}, the overlap {10,10,30,30} becomes {0,0,20,20}. The recursion then carries
      // it down to grandchildren.
      const RECT inChild = Offset(overlap, -child->rect.left, -child->rect.top);
      Invalidate(child->handle, &inChild, erase);
    }
  }

  void Validate(HWND hwnd, const RECT* rect) {
    Window* w = Find(hwnd);
    if (!w) return;
    // Counted even when nothing is invalid, since Paint only asks whether the handler validated at
    // all.
    ++w->validations;
    if (!w->invalid) return;
    if (!rect) {
      w->invalid = false;
      w->update = RECT{};
      w->erase = false;
      return;
    }
    // One rectangle holds the update area: it shrinks where a validated
    // band covers it from side to side, and goes when it is covered whole.
    RECT& u = w->update;
    const RECT& v = *rect;
    const bool coversX = v.left <= u.left && v.right >= u.right;
    const bool coversY = v.top <= u.top && v.bottom >= u.bottom;
    if (coversX && coversY) {
      w->invalid = false;
      u = RECT{};
      w->erase = false;
    } else if (coversX) {
      // For an update area {0,0,100,50}, validating {0,0,100,20} moves the top to 20. A band in
      // the middle, such as {0,10,100,20}, changes nothing, as one rectangle cannot hold a gap and
      // the area must not lose parts still to be painted.
      if (v.top <= u.top && v.bottom > u.top)
        u.top = v.bottom;
      else if (v.bottom >= u.bottom && v.top < u.bottom)
        u.bottom = v.top;
    } else if (coversY) {
      if (v.left <= u.left && v.right > u.left)
        u.left = v.right;
      else if (v.right >= u.right && v.left < u.right)
        u.right = v.left;
    }
  }

  bool ShowsOnScreen(const Window* w) const {
    for (const Window* at = w; at; at = Find(at->parent)) {
      if (!at->visible) return false;
      if (at->parent == 0) break;
    }
    return true;
  }

  // Sends WM_PAINT to a window that needs it; a handler that does not
  // validate is taken to have painted everything (otherwise the loop would
  // ask it again at once, for ever).
  void Paint(Window* w) {
    const HWND hwnd = w->handle;
    const unsigned before = w->validations;
    Send(hwnd, WM_PAINT, 0, 0);
    // An unchanged count means the handler never validated. If it validated only a part, the count
    // differs and the rest stays invalid for a later turn.
    if (Window* still = Find(hwnd); still && still->invalid && still->validations == before) Validate(hwnd, nullptr);
  }

  // Paints at most one window per call and returns true if it did, so the caller can handle other
  // messages between paints.
  bool PaintNext() {
    // Asked at every idle turn of the loop: mostly nothing is invalid.
    if (std::none_of(live_.begin(), live_.end(), [](const auto& entry) { return entry.second->invalid; })) return false;
    // Parents before their children: a child paints over its parent.
    std::vector<HWND> stack = TopLevel();
    // The stack pops from its end, so lists go in reversed and the oldest window comes off first.
    // Siblings are thus painted in creation order, with later ones on top.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      Window* w = Find(stack.back());
      stack.pop_back();
      // Skipping a hidden window skips its whole subtree, because its children are never pushed.
      if (!w || !w->visible) continue;
      if (w->invalid) {
        Paint(w);
        return true;
      }
      auto children = ChildrenOf(w->handle);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return false;
  }

  void Update(HWND hwnd) {
    Window* w = Find(hwnd);
    // Unlike PaintNext, this paints the window and its descendants at once. The children are
    // listed after the paint, so those created or destroyed by the handler are accounted for.
    if (!w || !ShowsOnScreen(w)) return;
    if (w->invalid) Paint(w);
    for (HWND child : ChildrenOf(hwnd)) Update(child);
  }

  // Returns whether the window was visible before, not whether the call worked. Asking for the
  // present state sends nothing.
  bool Show(HWND hwnd, bool show) {
    Window* w = Find(hwnd);
    if (!w) return false;
    const bool was = w->visible;
    if (was == show) return was;
    // Marked first, so a ShowWindow from inside WM_SHOWWINDOW (a pop-up that
    // hides again as it is shown) decides the outcome.
    w->visible = show;
    Send(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    w = Find(hwnd);
    // If the handler reversed the change, the nested Show has already done its own invalidating
    // and screen notice, so this one stops here.
    if (!w || w->visible != show) return was;
    if (show) {
      // A window coming into view has all of itself to draw; one going out leaves its parent to
      // redraw the ground it covered.
      Invalidate(hwnd, nullptr, true);
    } else if (w->parent != 0) {
      const RECT covered = w->rect;
      Invalidate(w->parent, &covered, true);
    }
    if (Screen* screen = ScreenInUse(); screen != nullptr && IsTopLevel(*w)) {
      if (show)
        screen->WindowShown(hwnd);
      else
        screen->WindowHidden(hwnd);
    }
    return was;
  }

  bool Move(HWND hwnd, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, bool repaint) {
    Window* w = Find(hwnd);
    if (!w) return false;
    const RECT old = w->rect;
    width = std::max<std::int16_t>(width, 0);
    height = std::max<std::int16_t>(height, 0);
    // Stored before the messages go out, so a WM_SIZE handler that asks for the client rectangle
    // gets the new size.
    w->rect = RECT{x, y, static_cast<std::int16_t>(x + width), static_cast<std::int16_t>(y + height)};
    const bool resized = (old.right - old.left) != width || (old.bottom - old.top) != height;
    const bool moved = old.left != x || old.top != y;
    if (resized) Send(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    if (moved && Find(hwnd)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    w = Find(hwnd);
    // Still true: the move took place, though a handler has since destroyed the window.
    if (!w) return true;
    if (Screen* screen = ScreenInUse(); screen != nullptr && IsTopLevel(*w) && (resized || moved))
      screen->WindowChanged(hwnd);
    if (repaint) {
      Invalidate(hwnd, nullptr, true);
      if (w->parent != 0) {
        // The parent must redraw both where the window was and where it is now; one bounding
        // rectangle covers the two.
        const RECT both = Union(old, w->rect);
        Invalidate(w->parent, &both, true);
      }
    }
    return true;
  }

  // Windows have no separate frame area here: the client area is the whole rectangle shifted to
  // start at 0,0.
  static RECT ClientRect(const Window& w) {
    return RECT{0, 0, static_cast<std::int16_t>(w.rect.right - w.rect.left),
                static_cast<std::int16_t>(w.rect.bottom - w.rect.top)};
  }

  // Where the window's client origin is on the screen.
  POINT ScreenOrigin(HWND hwnd) const {
    int x = 0;
    int y = 0;
    // Adds up the offsets along the parent chain. A child at (10,20) in a top-level window at
    // (100,50) gives (110,70). An unknown window gives (0,0).
    for (const Window* w = Find(hwnd); w; w = Find(w->parent)) {
      x += w->rect.left;
      y += w->rect.top;
      if (w->parent == 0) break;
    }
    return POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
  }

  void OnDestroyed(std::function<void(HWND)> observer) { observers_.push_back(std::move(observer)); }

  HWND ChildAt(HWND parent, POINT point) const {
    const Window* p = Find(parent);
    if (!p) return 0;
    const RECT client = ClientRect(*p);
    // Right and bottom edges are outside: in a client area 100 wide, x 99 hits and x 100 does not.
    // A point outside the parent gives 0, and one inside but on no child gives the parent itself.
    if (point.x < client.left || point.x >= client.right || point.y < client.top || point.y >= client.bottom) return 0;
    const std::vector<HWND> children = ChildrenOf(parent);
    // Newest first, the reverse of the painting order, so the child drawn on top wins where
    // siblings overlap. Only direct children are tested.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const Window* c = Find(*it);
      if (!c || !c->visible || (c->style & WS_CHILD) == 0) continue;
      const RECT& r = c->rect;
      if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c->handle;
    }
    return parent;
  }

 private:
  WindowManager() = default;

  HWND NewHandle() {
    // Handles count up through the 16-bit range before one is used again.
    for (int tries = 0; tries < 0x10000; ++tries) {
      const HWND h = nextHandle_++;
      if (nextHandle_ == 0) nextHandle_ = 1;
      if (h != 0 && !live_.count(h) && !HeldByDead(h)) return h;
    }
    return 0;
  }

  // A handle whose old record still has a handler running must not be given out, or that handler's
  // calls would reach the new window.
  bool HeldByDead(HWND h) const {
    return std::any_of(dead_.begin(), dead_.end(), [h](const auto& w) { return w->handle == h; });
  }

  // After WM_NCDESTROY: the handle stops being valid; the record goes once
  // no handler of the window is running.
  void Bury(HWND hwnd) {
    auto it = live_.find(hwnd);
    if (it == live_.end()) return;
    std::unique_ptr<Window> w = std::move(it->second);
    // Removed from the map before the screen and observers are told, so a lookup of this handle
    // from any of them finds nothing.
    live_.erase(it);
    w->dead = true;
    --w->cls->windows;
    if (Screen* screen = ScreenInUse(); screen != nullptr && IsTopLevel(*w)) screen->WindowDestroyed(hwnd);
    // The handle number can be given out again later, so what is still pending under it is cleared
    // now.
    KillWindowTimers(hwnd);
    DropQueuedMessages(hwnd);
    for (auto& observer : observers_) observer(hwnd);
    // A running Call holds a raw pointer to this record, so ownership moves to dead_ for it to
    // free. With no handler running, the record ends with this function.
    if (w->busy > 0) {
      dead_.push_back(std::move(w));
    }
  }

  void FreeRecord(Window* w) {
    std::erase_if(dead_, [w](const auto& d) { return d.get() == w; });
  }

  std::vector<std::shared_ptr<WindowClass>> classes_;
  std::unordered_map<HWND, std::unique_ptr<Window>> live_;
  std::vector<std::unique_ptr<Window>> dead_;
  std::vector<std::function<void(HWND)>> observers_;
  HWND nextHandle_ = 0x0100;
  ATOM nextAtom_ = 0xC000;
  std::uint64_t nextOrder_ = 1;
};

WindowManager& WM() { return WindowManager::Instance(); }

// The initializer exists for its side effect: it registers both hooks during static
// initialization. They run only when a reset reaches their stage.
[[maybe_unused]] const bool kResetRegistered = [] {
  // First, before anything else is cleared; again after the modules went,
  // with the classes.
  OnPlatformReset(ResetStage::kWindows, [] { WM().DestroyAll(); });
  OnPlatformReset(ResetStage::kClasses, [] {
    WM().DestroyAll();
    WM().ClearClasses();
  });
  return true;
}();

// Little-endian values in a window's or class's extra bytes.
LONG ReadBytes(const std::vector<BYTE>& bytes, std::int16_t index, int size) {
  // An access that does not fit wholly inside the extra bytes reads as 0. With 4 bytes, a 4-byte
  // read works at index 0 only.
  if (index < 0 || static_cast<std::size_t>(index) + size > bytes.size()) return 0;
  DWORD v = 0;
  // Goes from the highest byte down: bytes 34 12 (hex) with size 2 give 0x12, then 0x1234.
  // Two-byte values are not sign-extended.
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[static_cast<std::size_t>(index) + i];
  return static_cast<LONG>(v);
}

// Returns the previous value, as the SetWindow functions need. An access out of range writes
// nothing and returns 0, which looks the same as an old value of 0.
LONG WriteBytes(std::vector<BYTE>& bytes, std::int16_t index, int size, DWORD value) {
  if (index < 0 || static_cast<std::size_t>(index) + size > bytes.size()) return 0;
  const LONG old = ReadBytes(bytes, index, size);
  for (int i = 0; i < size; ++i) bytes[static_cast<std::size_t>(index) + i] = static_cast<BYTE>(value >> (8 * i));
  return old;
}

}  // namespace

void DeliverQueued(const QueuedMessage& message) {
  // A message for no window has no procedure to go to and is dropped here. One whose window has
  // since been destroyed ends in Send, which does not find the handle.
  if (message.hwnd != 0) WM().Send(message.hwnd, message.message, message.wParam, message.lParam);
}

bool DispatchNextPaint() { return WM().PaintNext(); }
void SetDefaultPaint(DefaultPaint paint) { DefaultPaintInUse() = paint; }
void UnregisterModuleClasses(HINSTANCE instance) { WM().UnregisterModuleClasses(instance); }

// Observers stay registered, through resets as well, and run in the order added, after the handle
// has stopped being valid.
void OnWindowDestroyed(std::function<void(HWND)> observer) { WM().OnDestroyed(std::move(observer)); }
// The pointer is not owned: the screen must outlive its use here, or be replaced with null first.
void SetScreen(Screen* screen) { ScreenInUse() = screen; }
Screen* CurrentScreen() { return ScreenInUse(); }
int WindowCount() { return WM().Count(); }

}  // namespace platform

using platform::WM;

// ---- classes ----

ATOM RegisterClass(const WNDCLASS* wc) { return wc ? WM().Register(*wc) : 0; }

// The instance is ignored, as class names are unique across all instances. Fails while the class
// has live windows.
BOOL UnregisterClass(LPCSTR className, HINSTANCE) { return WM().Unregister(className) ? 1 : 0; }

BOOL IsClassRegistered(LPCSTR className) { return WM().FindClass(className) ? 1 : 0; }

WORD GetClassWord(HWND hwnd, std::int16_t index) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  // The named indexes are answered from the class fields; any other is taken as a byte offset into
  // the class's extra bytes.
  switch (index) {
    case GCW_HBRBACKGROUND: return w->cls->background;
    case GCW_STYLE: return w->cls->style;
    default: return static_cast<WORD>(platform::ReadBytes(w->cls->classExtra, index, 2));
  }
}

// ---- windows ----

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, std::int16_t x, std::int16_t y, std::int16_t width,
                  std::int16_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  return WM().Create(className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) { return WM().Destroy(hwnd) ? 1 : 0; }

BOOL IsWindow(HWND hwnd) { return WM().Find(hwnd) ? 1 : 0; }

HWND GetParent(HWND hwnd) {
  platform::Window* w = WM().Find(hwnd);
  return w ? w->parent : 0;
}

BOOL MoveWindow(HWND hwnd, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, BOOL repaint) {
  return WM().Move(hwnd, x, y, width, height, repaint != 0) ? 1 : 0;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) { return WM().ChildAt(parent, point); }

LONG GetWindowLong(HWND hwnd, std::int16_t index) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  // WS_VISIBLE is put back from the visible flag, as the stored style never contains it.
  if (index == GWL_STYLE) return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
  return platform::ReadBytes(w->extra, index, 4);
}

LONG SetWindowLong(HWND hwnd, std::int16_t index, LONG value) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) {
    const LONG old = static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
    // Changing the style cannot show or hide the window: the visible bit is dropped, and only
    // ShowWindow alters that state.
    w->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
    return old;
  }
  return platform::WriteBytes(w->extra, index, 4, static_cast<DWORD>(value));
}

WORD GetWindowWord(HWND hwnd, std::int16_t index) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  if (index == GWW_ID) return w->id;
  return static_cast<WORD>(platform::ReadBytes(w->extra, index, 2));
}

WORD SetWindowWord(HWND hwnd, std::int16_t index, WORD value) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  if (index == GWW_ID) {
    const WORD old = w->id;
    w->id = value;
    return old;
  }
  return static_cast<WORD>(platform::WriteBytes(w->extra, index, 2, value));
}

// Affects messages sent from now on; a handler already running finishes in the old procedure. The
// caller keeps the returned one to pass on messages through CallWindowProc.
WindowProc SubclassWindow(HWND hwnd, WindowProc proc) {
  platform::Window* w = WM().Find(hwnd);
  if (!w || !proc) return nullptr;
  const WindowProc old = w->proc;
  w->proc = proc;
  return old;
}

WindowProc GetWindowProc(HWND hwnd) {
  platform::Window* w = WM().Find(hwnd);
  return w ? w->proc : nullptr;
}

LRESULT CallWindowProc(WindowProc proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  // Goes through Call so that the record also outlives a handler reached by chaining. Without a
  // live window there is no record to hold, and the procedure is called directly.
  if (platform::Window* w = WM().Find(hwnd)) return WM().Call(w, proc, msg, wParam, lParam);
  return proc(hwnd, msg, wParam, lParam);
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return 0;
  // The text travels in LPARAM as a far pointer, released once the synchronous SendMessage
  // returns. A null text is sent as an empty string.
  const FARPTR ref = MakeFarPointer(text ? text : "");
  const LRESULT result = SendMessage(hwnd, WM_SETTEXT, 0, static_cast<LPARAM>(ref));
  ReleaseFarPointer(ref);
  return result != 0 ? 1 : 0;
}

std::int16_t GetWindowText(HWND hwnd, LPSTR buffer, std::int16_t size) {
  if (!buffer || size <= 0) return 0;
  // Terminated at the start, so the caller has an empty string if the window is unknown or its
  // procedure ignores WM_GETTEXT.
  buffer[0] = '\0';
  if (!IsWindow(hwnd)) return 0;
  const FARPTR ref = MakeFarPointer(buffer);
  const LRESULT result = SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), static_cast<LPARAM>(ref));
  ReleaseFarPointer(ref);
  return static_cast<std::int16_t>(result);
}

// Every command other than SW_HIDE simply shows the window. The result is the earlier visibility.
BOOL ShowWindow(HWND hwnd, std::int16_t command) { return WM().Show(hwnd, command != SW_HIDE) ? 1 : 0; }

BOOL IsWindowVisible(HWND hwnd) {
  platform::Window* w = WM().Find(hwnd);
  return (w && WM().ShowsOnScreen(w)) ? 1 : 0;
}

// ---- messages ----

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return WM().Send(hwnd, msg, wParam, lParam); }

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A message without a window goes to the loop itself (WM_QUIT).
  if (hwnd != 0 && !IsWindow(hwnd)) return 0;
  platform::PostToQueue({hwnd, msg, wParam, lParam});
  return 1;
}

void PostQuitMessage(std::int16_t exitCode) {
  // The exit code travels in wParam, and the zero handle marks the message as meant for the loop.
  platform::PostToQueue({0, WM_QUIT, static_cast<WPARAM>(exitCode), 0, true});
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  platform::Window* w = WM().Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      const auto* cs = FarPointerAs<CREATESTRUCT>(static_cast<FARPTR>(lParam));
      // The title is stored here and not in Create, so a procedure that answers WM_NCCREATE
      // without passing it on leaves the text empty. The 1 returned lets creation continue.
      if (cs && cs->lpszName) w->text = cs->lpszName;
      return 1;
    }
    case WM_SETTEXT: {
      const char* text = FarPointerAs<const char>(static_cast<FARPTR>(lParam));
      w->text = text ? text : "";
      if (platform::Screen* screen = platform::CurrentScreen(); screen != nullptr && platform::IsTopLevel(*w))
        screen->WindowChanged(hwnd);
      return 1;
    }
    case WM_GETTEXT: {
      char* buffer = FarPointerAs<char>(static_cast<FARPTR>(lParam));
      if (!buffer || wParam == 0) return 0;
      // wParam is the buffer size with room for the terminator. For "Window" and a size of 5, n is
      // min(6, 4) = 4: "Wind" and the terminator are written and 4 is returned.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1u);
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_PAINT:
      // Erases what needs erasing with the class brush, and validates.
      if (platform::DefaultPaint paint = platform::DefaultPaintInUse())
        paint(hwnd);
      else
        ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // 0: not erased here; BeginPaint fills with the class brush.
      return 0;
    // A procedure that handles WM_CLOSE itself can keep the window open. After DestroyWindow the
    // record w may be gone, so it is not used again.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

// ---- painting ----

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) { WM().Invalidate(hwnd, rect, erase != 0); }

void ValidateRect(HWND hwnd, const RECT* rect) { WM().Validate(hwnd, rect); }

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL* erase) {
  platform::Window* w = WM().Find(hwnd);
  const bool invalid = w && w->invalid;
  // Either output may be null. A window that is unknown or needs no painting gives RECT{} and no
  // erase, and nothing is validated by asking.
  if (rect) *rect = invalid ? w->update : RECT{};
  if (erase) *erase = (invalid && w->erase) ? 1 : 0;
  return invalid ? 1 : 0;
}

void UpdateWindow(HWND hwnd) { WM().Update(hwnd); }

void GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  platform::Window* w = WM().Find(hwnd);
  *rect = w ? platform::WindowManager::ClientRect(*w) : RECT{};
}

void GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  platform::Window* w = WM().Find(hwnd);
  *rect = w ? w->rect : RECT{};
}

void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (!points) return;
  // A zero handle stands for the screen, with its origin at (0,0). From a window at (100,50) to
  // one at (30,20), the point (5,5) becomes (75,35).
  const POINT a = from ? WM().ScreenOrigin(from) : POINT{};
  const POINT b = to ? WM().ScreenOrigin(to) : POINT{};
  for (UINT i = 0; i < count; ++i) {
    points[i].x = static_cast<std::int16_t>(points[i].x + a.x - b.x);
    points[i].y = static_cast<std::int16_t>(points[i].y + a.y - b.y);
  }
}
