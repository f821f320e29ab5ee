/*
 * Shows the platform's top-level windows as X windows through XCB and turns X input into window
 * messages. X11Screen takes the window notifications and keeps their state in Impl, where windows
 * and byWindow translate between the two kinds of handle. A change marks a window dirty and
 * schedules one Flush, which copies dirty surfaces to the server. Events arrive through the event
 * loop's descriptor watch, through a drain task or, while a modal box runs, through WaitModal, and
 * all three hand them to Impl::Handle. CheckLost sets a lasting lost flag after a connection
 * error, and the window notifications return early once it is set.
 */
#include "platform/display/X11Screen.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/dialogs/DialogBox.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "platform/gdi/WindowSurfaces.h"

namespace platform {
namespace {

// Key symbols (X11/keysymdef.h) of the keys that become window messages.
constexpr xcb_keysym_t kKeyReturn = 0xff0d;
constexpr xcb_keysym_t kKeyPadEnter = 0xff8d;
constexpr xcb_keysym_t kKeyEscape = 0xff1b;
constexpr xcb_keysym_t kKeyTab = 0xff09;
constexpr xcb_keysym_t kKeyLeftTab = 0xfe20;
constexpr xcb_keysym_t kKeySpace = 0x0020;
constexpr xcb_keysym_t kKeyF1 = 0xffbe;

// WM_NORMAL_HINTS flags (ICCCM 4.1.2.3).
constexpr std::uint32_t kHintPosition = 1 | 4;  // USPosition | PPosition
constexpr std::uint32_t kHintSize = 2 | 8;      // USSize | PSize
constexpr std::uint32_t kHintMinSize = 16;
constexpr std::uint32_t kHintMaxSize = 32;

// Zero means that the key has no message; Handle drops such a key press.
WPARAM VirtualKey(xcb_keysym_t sym) {
  switch (sym) {
    case kKeyReturn:
    case kKeyPadEnter: return VK_RETURN;
    case kKeyEscape: return VK_ESCAPE;
    case kKeyTab:
    case kKeyLeftTab: return VK_TAB;
    case kKeySpace: return VK_SPACE;
    case kKeyF1: return VK_F1;
    default: return 0;
  }
}

// Window texts are in the 8-bit character set (Latin-1); the title the
// window manager shows is UTF-8.
std::string Latin1ToUtf8(const std::string& text) {
  // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9 becomes
  // 0xC3 0xA9.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Gives how far a channel value must be shifted to land under its mask: 0x00FF0000 gives 16. An
// empty mask gives 0 instead of looping for ever.
int LowestBit(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::string WindowText(HWND hwnd) {
  // Starts empty, so the result is an empty string if nothing is written. Titles are cut to what
  // fits here with the terminator.
  char buffer[256] = "";
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

// Holds the connection and the bookkeeping for one display. Its methods use c without a check, so
// they may run only after Open has stored a working connection.
struct X11Screen::Impl {
  struct Shown {
    xcb_window_t window = 0;  // 0 while the window has no area
    bool mapped = false;
    // Starts true so that the first present after mapping draws the window.
    bool dirty = true;
  };

  // Lets CheckLost see whether this screen is still the current one before it removes it.
  Screen* self = nullptr;
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  int fd = -1;
  // Goes from false to true once and is not set back.
  bool lost = false;
  std::function<void()> onLost;

  // The pixel format: 32-bit pixels, the channels where the masks say.
  int redShift = 16, greenShift = 8, blueShift = 0;
  bool lsbFirst = true;
  std::uint8_t depth = 24;
  std::size_t maxRequestBytes = 256 * 1024;
  xcb_gcontext_t gc = 0;

  xcb_atom_t wmProtocols = 0, wmDeleteWindow = 0, wmName = 0, netWmName = 0, utf8String = 0, wmClass = 0,
             wmNormalHints = 0, wmSizeHints = 0, wmTransientFor = 0, netWmWindowType = 0, netWmTypeDialog = 0,
             netWmTypeNormal = 0;

  xcb_keycode_t minKeycode = 8;
  std::uint8_t keysymsPerKeycode = 0;
  std::vector<xcb_keysym_t> keysyms;

  // Keyed by top-level window, from its first showing until it is destroyed; a hidden window keeps
  // its entry and its X window.
  std::map<HWND, Shown> windows;
  // The reverse of windows, with entries only for those that have an X window. Create and
  // WindowDestroyed must keep the two in step.
  std::map<xcb_window_t, HWND> byWindow;
  HWND pressed = 0;  // the window the left button went down on
  // Events XCB had read already when the descriptor was last looked at.
  std::deque<xcb_generic_event_t*> queued;
  // True while flushTask is pending, so that a burst of changes shares one task and the destructor
  // knows whether to cancel it.
  bool flushScheduled = false;
  EventLoop::TaskId flushTask = 0;
  bool drainScheduled = false;
  EventLoop::TaskId drainTask = 0;
  // Pixel buffer for Put, kept between calls to reuse its memory.
  std::vector<std::uint8_t> rows;

  ~Impl() {
    // XCB allocates events with malloc, so they go back with free. They do not depend on the
    // connection, which is already closed when this runs.
    for (xcb_generic_event_t* e : queued) std::free(e);
  }

  xcb_atom_t Atom(const char* name) {
    // Waits for the server's answer, one round trip for each name. The name is created if the
    // server does not know it yet; a failed request gives 0.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
  }

  void LoadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(c);
    minKeycode = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    // Emptied before the reply is looked at, so that after a failed request KeySym answers 0
    // rather than reading an outdated table.
    keysyms.clear();
    keysymsPerKeycode = 0;
    if (r == nullptr) return;
    keysymsPerKeycode = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    std::free(r);
  }

  xcb_keysym_t KeySym(xcb_keycode_t code) const {
    if (keysymsPerKeycode == 0 || code < minKeycode) return 0;
    // The table holds keysymsPerKeycode symbols for each keycode, and the first, unmodified one is
    // taken. With minKeycode 8 and 7 symbols per code, code 36 reads entry 196.
    const std::size_t at = static_cast<std::size_t>(code - minKeycode) * keysymsPerKeycode;
    return at < keysyms.size() ? keysyms[at] : 0;
  }

  // ---- windows ----

  HWND WindowOf(xcb_window_t w) const {
    auto it = byWindow.find(w);
    return it == byWindow.end() ? 0 : it->second;
  }

  struct Geometry {
    std::int16_t x = 0, y = 0;
    std::uint16_t width = 0, height = 0;
  };

  static Geometry GeometryOf(HWND top) {
    RECT rc;
    GetClientRect(top, &rc);
    POINT origin{0, 0};
    MapWindowPoints(top, 0, &origin, 1);
    // Clamped before the cast, as a negative extent would wrap to a large unsigned size: -1 would
    // become 65535.
    return {origin.x, origin.y, static_cast<std::uint16_t>(std::max(0, rc.right - rc.left)),
            static_cast<std::uint16_t>(std::max(0, rc.bottom - rc.top))};
  }

  static bool IsPopup(HWND top) { return (static_cast<DWORD>(GetWindowLong(top, GWL_STYLE)) & WS_POPUP) != 0; }

  void SetTitle(xcb_window_t w, HWND top) {
    // The title is set twice: as STRING, which is Latin-1 and takes the bytes unchanged, and as
    // UTF-8 for window managers that read the newer property.
    const std::string title = WindowText(top);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmName, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    const std::string utf8 = Latin1ToUtf8(title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmName, utf8String, 8, static_cast<std::uint32_t>(utf8.size()),
                        utf8.data());
  }

  // The platform's windows have no sizing border: the X window keeps the
  // size of the platform window, at the place the platform gave it.
  void SetSizeHints(xcb_window_t w, const Geometry& g) {
    std::uint32_t hints[18] = {};
    hints[0] = kHintPosition | kHintSize | kHintMinSize | kHintMaxSize;
    hints[1] = static_cast<std::uint32_t>(g.x);
    hints[2] = static_cast<std::uint32_t>(g.y);
    // Equal minimum and maximum sizes tell the window manager that the user may not resize the
    // window. The words not set here stay zero, and the flags leave them out.
    hints[3] = hints[5] = hints[7] = g.width;
    hints[4] = hints[6] = hints[8] = g.height;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmNormalHints, wmSizeHints, 32, 18, hints);
  }

  // Expects shown.window to be 0. The properties are set before the caller maps the window, so the
  // window manager finds them when it first handles it.
  void Create(HWND top, Shown& shown) {
    const Geometry g = GeometryOf(top);
    // The entry stays as it was, with window 0, and WindowChanged tries again later.
    if (g.width == 0 || g.height == 0) return;  // X has no windows without area
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK;
    // The values must follow the order of the mask bits, background before event mask. Without a
    // background the server does not clear exposed areas, which avoids a flash before the pixels
    // arrive.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                              XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                                                              XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, g.x, g.y, g.width, g.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    SetTitle(w, top);
    static const char kClass[] = "orvik\0Orvik";
    // Two strings, each with its own terminator, make up the value. Hence sizeof, which gives 12,
    // and not strlen, which would stop at the first zero.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmClass, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmProtocols, XCB_ATOM_ATOM, 32, 1, &wmDeleteWindow);
    SetSizeHints(w, g);
    const bool popup = IsPopup(top);
    const xcb_atom_t type = popup ? netWmTypeDialog : netWmTypeNormal;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmWindowType, XCB_ATOM_ATOM, 32, 1, &type);
    if (popup) {
      // A dialog stays above the window it belongs to.
      for (HWND owner = GetParent(top); owner != 0; owner = GetParent(owner)) {
        // The map knows top-level windows only, so each owner is first turned into the window that
        // holds its surface. The nearest one with an X window wins.
        auto it = windows.find(SurfaceOwner(owner));
        if (it != windows.end() && it->second.window != 0) {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmTransientFor, XCB_ATOM_WINDOW, 32, 1, &it->second.window);
          break;
        }
      }
    }
    shown.window = w;
    shown.dirty = true;
    byWindow[w] = top;
  }

  void Map(Shown& shown) {
    // With no X window yet, mapped stays false, so a later call can still map it once Create has
    // succeeded.
    if (shown.window == 0 || shown.mapped) return;
    xcb_map_window(c, shown.window);
    shown.mapped = true;
  }

  // ---- pixels ----

  void Put(xcb_window_t w, const Surface& surface) {
    const int width = surface.Width(), height = surface.Height();
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // A request carries as many whole rows as fit (at least one).
    const std::size_t perRequest = std::max<std::size_t>(1, (maxRequestBytes - 64) / rowBytes);
    const std::uint8_t* rgb = surface.Data();
    // With a limit of 262144 bytes and a window 800 pixels wide, a row is 3200 bytes and 81 rows
    // fit; 600 rows then take seven full requests and one of 33 rows.
    for (int y0 = 0; y0 < height; y0 += static_cast<int>(perRequest)) {
      const int count = std::min<int>(static_cast<int>(perRequest), height - y0);
      rows.resize(rowBytes * static_cast<std::size_t>(count));
      std::uint8_t* out = rows.data();
      // The surface is packed RGB, three bytes a pixel with no padding between rows.
      const std::uint8_t* in = rgb + static_cast<std::size_t>(y0) * width * 3;
      for (int i = 0; i < width * count; ++i, in += 3, out += 4) {
        // With shifts 16, 8 and 0, the bytes 11 22 33 (hex) give 0x00112233.
        const std::uint32_t p = (static_cast<std::uint32_t>(in[0]) << redShift) |
                                (static_cast<std::uint32_t>(in[1]) << greenShift) |
                                (static_cast<std::uint32_t>(in[2]) << blueShift);
        // Written in the server's byte order whatever this machine's is: that pixel goes out as 33
        // 22 11 00 with the lowest byte first, otherwise as 00 11 22 33.
        for (int b = 0; b < 4; ++b) out[lsbFirst ? b : 3 - b] = static_cast<std::uint8_t>(p >> (8 * b));
      }
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(y0), 0, depth,
                    static_cast<std::uint32_t>(rows.size()), rows.data());
    }
  }

  void PresentDirty() {
    for (auto& [top, shown] : windows) {
      // An unmapped window keeps its dirty mark, so its changes are drawn once it is shown.
      if (!shown.dirty || !shown.mapped || shown.window == 0) continue;
      shown.dirty = false;
      std::optional<DrawTarget> target = WindowSurfaces::Instance().TargetFor(top);
      if (target) Put(shown.window, *target->surface);
    }
  }

  // ---- input ----

  // Clicks and keys go to the innermost modal dialog only, while one runs.
  static bool TakesInput(HWND top) {
    const HWND modal = ActiveDialog();
    return modal == 0 || modal == top;
  }

  // The deepest visible window under a point of the top-level window's
  // client area, and the point in its own client coordinates.
  static HWND WindowAt(HWND top, POINT* point) {
    HWND at = top;
    // Ends when no child lies under the point or the window itself is returned; the count bounds
    // the walk in any case.
    for (int depth = 0; depth < 64; ++depth) {
      const HWND child = ChildWindowFromPoint(at, *point);
      if (child == 0 || child == at) break;
      RECT r;
      GetWindowRect(child, &r);
      point->x = static_cast<std::int16_t>(point->x - r.left);
      point->y = static_cast<std::int16_t>(point->y - r.top);
      at = child;
    }
    return at;
  }

  static LPARAM Point(const POINT& p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

  // The caller keeps ownership of the event and frees it afterwards. SendMessage runs window code
  // at once, which may open a modal box and come back here through WaitModal, so the connection
  // can be lost by the time this returns.
  void Handle(xcb_generic_event_t* e) {
    // The top bit marks events another client sent, such as a window manager's close request: 161
    // is client message 33 with that bit.
    switch (e->response_type & 0x7F) {
      case XCB_EXPOSE: {
        auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
        // Only marks the window; whoever read the event presents afterwards, and then the whole
        // surface is sent, not just the exposed part.
        if (HWND top = WindowOf(ev->window)) windows[top].dirty = true;
        break;
      }
      case XCB_BUTTON_PRESS: {
        auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
        const HWND top = WindowOf(ev->event);
        // Button 1 is the left one; the others are ignored.
        if (ev->detail != 1 || top == 0 || !TakesInput(top)) break;
        POINT p{ev->event_x, ev->event_y};
        // Also changes p to the found window's own coordinates, so it must come before Point(p).
        pressed = WindowAt(top, &p);
        SendMessage(pressed, WM_LBUTTONDOWN, MK_LBUTTON, Point(p));
        break;
      }
      case XCB_BUTTON_RELEASE: {
        auto* ev = reinterpret_cast<xcb_button_release_event_t*>(e);
        const HWND top = WindowOf(ev->event);
        if (ev->detail != 1 || top == 0) break;
        POINT p{ev->event_x, ev->event_y};
        HWND target = pressed;
        // Cleared before the message is sent, since its handler may run further events.
        pressed = 0;
        // The release normally goes to the window that got the press, even if the pointer has left
        // it or a modal dialog has opened since. Without a usable press target it is treated like
        // a fresh click and must pass TakesInput.
        if (target == 0 || !IsWindow(target) || SurfaceOwner(target) != top) {
          if (!TakesInput(top)) break;
          target = WindowAt(top, &p);
        } else {
          // The event is relative to the top-level window; the result may lie outside the target.
          MapWindowPoints(top, target, &p, 1);
        }
        SendMessage(target, WM_LBUTTONUP, 0, Point(p));
        break;
      }
      case XCB_KEY_PRESS: {
        auto* ev = reinterpret_cast<xcb_key_press_event_t*>(e);
        const HWND top = WindowOf(ev->event);
        const WPARAM key = VirtualKey(KeySym(ev->detail));
        // Keys are sent to the top-level window, not to a child under the pointer.
        if (top != 0 && key != 0 && TakesInput(top)) SendMessage(top, WM_KEYDOWN, key, 0);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        const HWND top = WindowOf(ev->window);
        // The X window is not touched here: the WM_CLOSE handler decides, and closing is refused
        // while another window's modal dialog runs.
        if (top != 0 && ev->type == wmProtocols && ev->format == 32 && ev->data.data32[0] == wmDeleteWindow &&
            TakesInput(top))
          SendMessage(top, WM_CLOSE, 0, 0);
        break;
      }
      // The layout changed, so the cached key table is read again.
      case XCB_MAPPING_NOTIFY: LoadKeyboard(); break;
      default:
        // Errors (a request about a window that went meanwhile) and the
        // notifications asked for with the structure mask need nothing.
        break;
    }
  }

  bool CheckLost() {
    if (lost) return true;
    if (xcb_connection_has_error(c) == 0) return false;
    // Set before anything else, so that calls made from the handler below return early and the
    // handler runs only once.
    lost = true;
    // A broken connection's descriptor would keep waking the loop.
    EventLoop::Current().UnwatchFd(fd);
    windows.clear();
    byWindow.clear();
    // From now on the platform is as without a screen: boxes go back to
    // their terminal forms.
    if (CurrentScreen() == self) SetScreen(nullptr);
    if (onLost) {
      // The copy keeps the function alive while it runs, even if it installs another handler
      // through OnLost.
      auto handler = onLost;
      handler();
    }
    return true;
  }
};

X11Screen::X11Screen() : impl_(std::make_unique<Impl>()) {}

Result<std::unique_ptr<X11Screen>> X11Screen::Open(const char* displayName) {
  const char* named = displayName != nullptr ? displayName : std::getenv("DISPLAY");
  if (named == nullptr || *named == '\0') return Failure{"no display: DISPLAY is not set"};
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(named, &screenNumber);
  // xcb_connect returns an object even on failure, and that object must be released too.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return Failure{std::string("cannot open the display ") + named};
  }
  // From here on the destructor closes the connection, so the failure returns below need no
  // xcb_disconnect.
  std::unique_ptr<X11Screen> made(new X11Screen);
  Impl& d = *made->impl_;
  d.self = made.get();
  d.c = c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // The number comes from the display name: ":0.1" asks for screen 1, the second root.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return Failure{std::string("the display ") + named + " has no such screen"};
  d.screen = it.data;

  // The root window's kind of pixels: true colour, 32 bits a pixel.
  const xcb_visualtype_t* visual = nullptr;
  for (xcb_depth_iterator_t di = xcb_screen_allowed_depths_iterator(d.screen); di.rem; xcb_depth_next(&di)) {
    for (xcb_visualtype_iterator_t vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
      if (vi.data->visual_id == d.screen->root_visual) visual = vi.data;
  }
  int bitsPerPixel = 0;
  // Depth and storage size differ: a pixel of depth 24 may be stored in 32 bits, and Put writes
  // four bytes for each.
  for (xcb_format_iterator_t fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi))
    if (fi.data->depth == d.screen->root_depth) bitsPerPixel = fi.data->bits_per_pixel;
  // Put only shifts 8-bit channels into place, so palettes and other channel widths are refused
  // here.
  if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixel != 32 ||
      visual->bits_per_rgb_value != 8)
    return Failure{std::string("the display ") + named + " has no 24-bit true colour screen"};
  d.depth = d.screen->root_depth;
  d.redShift = LowestBit(visual->red_mask);
  d.greenShift = LowestBit(visual->green_mask);
  d.blueShift = LowestBit(visual->blue_mask);
  d.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // XCB counts in units of four bytes: 65535 means 262140 bytes.
  d.maxRequestBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;

  d.wmProtocols = d.Atom("WM_PROTOCOLS");
  d.wmDeleteWindow = d.Atom("WM_DELETE_WINDOW");
  d.wmName = XCB_ATOM_WM_NAME;
  d.wmClass = XCB_ATOM_WM_CLASS;
  d.wmNormalHints = XCB_ATOM_WM_NORMAL_HINTS;
  d.wmSizeHints = XCB_ATOM_WM_SIZE_HINTS;
  d.wmTransientFor = XCB_ATOM_WM_TRANSIENT_FOR;
  d.netWmName = d.Atom("_NET_WM_NAME");
  d.utf8String = d.Atom("UTF8_STRING");
  d.netWmWindowType = d.Atom("_NET_WM_WINDOW_TYPE");
  d.netWmTypeDialog = d.Atom("_NET_WM_WINDOW_TYPE_DIALOG");
  d.netWmTypeNormal = d.Atom("_NET_WM_WINDOW_TYPE_NORMAL");
  d.LoadKeyboard();
  d.gc = xcb_generate_id(c);
  xcb_create_gc(c, d.gc, d.screen->root, 0, nullptr);
  xcb_flush(c);
  // A connection error stays set, so this one check covers the requests made above.
  if (xcb_connection_has_error(c)) return Failure{std::string("lost the display ") + named + " while opening it"};

  d.fd = xcb_get_file_descriptor(c);
  // Stays valid when the unique_ptr is moved to the caller, as the object itself does not move.
  // The destructor ends the watch.
  X11Screen* self = made.get();
  EventLoop::Current().WatchFd(d.fd, POLLIN, [self](short) {
    Impl& i = *self->impl_;
    // Reads until nothing is left, because XCB may take several events from the descriptor at
    // once, and those it holds would not wake the loop again.
    while (xcb_generic_event_t* e = xcb_poll_for_event(i.c)) {
      i.Handle(e);
      std::free(e);
      // A nested WaitModal inside Handle may have found the connection broken.
      if (i.lost) return;
    }
    if (!i.CheckLost()) self->Flush();
  });
  return made;
}

X11Screen::~X11Screen() {
  Impl& d = *impl_;
  EventLoop& loop = EventLoop::Current();
  // Both tasks hold a pointer to this screen and must not run after it is gone.
  if (d.flushScheduled) loop.Cancel(d.flushTask);
  if (d.drainScheduled) loop.Cancel(d.drainTask);
  if (d.c == nullptr) return;
  // After a loss the watch is already removed and there is no server to send requests to; only the
  // connection object is left to free.
  if (!d.lost) {
    loop.UnwatchFd(d.fd);
    for (const auto& [top, shown] : d.windows)
      if (shown.window != 0) xcb_destroy_window(d.c, shown.window);
    xcb_free_gc(d.c, d.gc);
    xcb_flush(d.c);
  }
  xcb_disconnect(d.c);
}

void X11Screen::WindowShown(HWND top) {
  Impl& d = *impl_;
  if (d.lost) return;
  Impl::Shown& shown = d.windows[top];
  // A window shown again after hiding keeps its X window and is only mapped.
  if (shown.window == 0) d.Create(top, shown);
  d.Map(shown);
  SurfaceChanged(top);
}

void X11Screen::WindowHidden(HWND top) {
  Impl& d = *impl_;
  auto it = d.windows.find(top);
  if (d.lost || it == d.windows.end()) return;
  if (it->second.window != 0 && it->second.mapped) xcb_unmap_window(d.c, it->second.window);
  // Stops PresentDirty from drawing it and lets Map work again.
  it->second.mapped = false;
  SurfaceChanged(top);
}

void X11Screen::WindowChanged(HWND top) {
  Impl& d = *impl_;
  auto it = d.windows.find(top);
  // A window that was not shown yet has no entry; WindowShown will read its current state.
  if (d.lost || it == d.windows.end()) return;
  Impl::Shown& shown = it->second;
  if (shown.window == 0) {
    // It was shown without area; now it may have one.
    d.Create(top, shown);
    if (IsWindowVisible(top)) d.Map(shown);
  } else {
    const Impl::Geometry g = Impl::GeometryOf(top);
    if (g.width > 0 && g.height > 0) {
      const std::uint32_t values[] = {static_cast<std::uint32_t>(g.x), static_cast<std::uint32_t>(g.y), g.width,
                                      g.height};
      // Sent before the resize, because the old hints still fix the window at its former size.
      d.SetSizeHints(shown.window, g);
      xcb_configure_window(
          d.c, shown.window,
          XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
    d.SetTitle(shown.window, top);
  }
  shown.dirty = true;
  SurfaceChanged(top);
}

void X11Screen::WindowDestroyed(HWND top) {
  Impl& d = *impl_;
  // Comes before the early return, so that a stale handle is dropped even when the screen is lost
  // or does not know the window.
  if (d.pressed != 0 && (d.pressed == top || !IsWindow(d.pressed))) d.pressed = 0;
  auto it = d.windows.find(top);
  if (d.lost || it == d.windows.end()) return;
  if (it->second.window != 0) {
    xcb_destroy_window(d.c, it->second.window);
    d.byWindow.erase(it->second.window);
  }
  d.windows.erase(it);
  // The entry is gone, so this only schedules the flush that sends the destroy request.
  SurfaceChanged(top);
}

void X11Screen::SurfaceChanged(HWND top) {
  Impl& d = *impl_;
  if (d.lost) return;
  if (auto it = d.windows.find(top); it != d.windows.end()) it->second.dirty = true;
  if (d.flushScheduled) return;
  d.flushScheduled = true;
  // With no delay the task runs from the loop after the current code returns, so several changes
  // are drawn together.
  d.flushTask = EventLoop::Current().ScheduleAfter(0, [this] {
    // Cleared first, so that a change made during Flush can schedule the next one.
    impl_->flushScheduled = false;
    Flush();
  });
}

void X11Screen::Flush() {
  Impl& d = *impl_;
  if (d.lost) return;
  d.PresentDirty();
  xcb_flush(d.c);
  if (d.CheckLost()) return;
  // XCB may have read events while it wrote; the descriptor will not tell
  // of those, so a task hands them on.
  if (xcb_generic_event_t* e = xcb_poll_for_queued_event(d.c)) {
    // Stored events are older than those XCB still holds, so readers take from queued first to
    // keep the order.
    d.queued.push_back(e);
    if (!d.drainScheduled) {
      d.drainScheduled = true;
      d.drainTask = EventLoop::Current().ScheduleAfter(0, [this] {
        Impl& i = *impl_;
        i.drainScheduled = false;
        // After a loss the loop goes on only to free the stored events, without handling them.
        while (!i.queued.empty() || !i.lost) {
          xcb_generic_event_t* next = nullptr;
          if (!i.queued.empty()) {
            next = i.queued.front();
            i.queued.pop_front();
          } else {
            next = xcb_poll_for_queued_event(i.c);
          }
          if (next == nullptr) break;
          if (!i.lost) i.Handle(next);
          std::free(next);
        }
        // Presents what the events changed, and looks once more for events read while writing.
        if (!i.lost) Flush();
      });
    }
  }
}

void X11Screen::Sync() {
  Impl& d = *impl_;
  Flush();
  if (d.lost) return;
  // The server works through requests in order, so the reply to this small query shows that it has
  // processed those sent before. The reply's content is not used.
  std::free(xcb_get_input_focus_reply(d.c, xcb_get_input_focus(d.c), nullptr));
  d.CheckLost();
}

// Returns true once done() holds, and false if the connection is lost or a signal ends the wait.
// Events are handled one at a time with done() asked between them, and painting waits until none
// are left.
bool X11Screen::WaitModal(HWND box, const std::function<bool()>& done) {
  Impl& d = *impl_;
  while (!done()) {
    if (d.lost) return false;
    xcb_generic_event_t* e = nullptr;
    if (!d.queued.empty()) {
      e = d.queued.front();
      d.queued.pop_front();
    } else {
      e = xcb_poll_for_event(d.c);
    }
    if (e != nullptr) {
      d.Handle(e);
      std::free(e);
      continue;
    }
    if (d.CheckLost()) return false;
    // What the events invalidated is painted now: the loop, which would
    // paint it, waits for the box.
    UpdateWindow(box);
    d.PresentDirty();
    xcb_flush(d.c);
    if (d.CheckLost()) return false;
    // Writing can make XCB read events into its own memory, where ppoll cannot see them; sleeping
    // now could leave them waiting until other input arrives.
    if (xcb_generic_event_t* read = xcb_poll_for_queued_event(d.c)) {
      d.queued.push_back(read);
      continue;
    }
    // Painting runs window code, which may have answered the box.
    if (done()) break;
    pollfd p{d.fd, POLLIN, 0};
    // Without a time limit: the box waits for the user. A signal (Ctrl-C)
    // ends the wait as Enter would.
    if (ppoll(&p, 1, nullptr, nullptr) < 0 && errno == EINTR) return false;
  }
  return true;
}

bool X11Screen::Lost() const { return impl_->lost; }
void X11Screen::OnLost(std::function<void()> handler) { impl_->onLost = std::move(handler); }

std::uint32_t X11Screen::XWindowOf(HWND top) const {
  auto it = impl_->windows.find(top);
  // Gives 0 for an unknown window, for one without area, and after a loss, when the map is empty.
  return it == impl_->windows.end() ? 0 : it->second.window;
}

}  // namespace platform
