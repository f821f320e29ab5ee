/*
 * Acts on an X display as a user would, over one xcb connection that the constructor opens and the
 * destructor closes. The methods use c_ as it is, so a caller checks Connected() first. FindWindow
 * gives the window id that the other calls take. Methods that read wait for the server's reply,
 * and a null reply, as for a window already destroyed, becomes an empty or false result. Click,
 * Key and Close queue their events and then call Sync, so the server has handled them before the
 * caller goes on.
 */
#include "tests/support/XUser.h"

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace xtest {
namespace {

// Frees a reply when it goes out of scope, as xcb hands replies over in malloc'ed memory. A failed
// request gives null, which free accepts; test the object before using ->.
template <typename Reply>
struct Owned {
  Reply* r;
  explicit Owned(Reply* reply) : r(reply) {}
  ~Owned() { std::free(r); }
  Reply* operator->() const { return r; }
  explicit operator bool() const { return r != nullptr; }
};

// The shift that brings a colour mask down to bit 0: 0x00ff00 gives 8. A mask of 0 gives 0, as the
// first test ends the loop.
int LowestBit(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

XUser::XUser(const std::string& display) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
  // xcb_connect returns an object even when it fails, and that object must be released too; c_
  // then stays null.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  c_ = c;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XUser::~XUser() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

// Reads at most 256 units of 4 bytes, so 1024 bytes. The value has no closing zero byte, hence the
// explicit length. A missing name, or one of another type than STRING, gives "".
std::string XUser::Title(std::uint32_t window) {
  Owned<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr));
  if (!p) return "";
  return std::string(static_cast<const char*>(xcb_get_property_value(p.r)),
                     static_cast<std::size_t>(xcb_get_property_value_length(p.r)));
}

bool XUser::Shows(std::uint32_t window) {
  Owned<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::uint32_t XUser::FindWindow(const std::string& title, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The test comes last, so even a timeout of 0 looks once. Only direct children of the root are
  // searched.
  do {
    Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.r);
      for (int i = 0; i < xcb_query_tree_children_length(tree.r); ++i)
        if (Title(children[i]) == title && Shows(children[i])) return children[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

bool XUser::WaitGone(std::uint32_t window, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Shows(window)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Gives a 0 x 0 image when the window is gone or the server refuses the read, as it does for an
// unmapped window.
XImageRgb XUser::Grab(std::uint32_t window) {
  XImageRgb out;
  Owned<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!g) return out;
  Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u), nullptr));
  if (!image) return out;
  // The root window's visual: 24-bit true colour in 32-bit pixels.
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  // These masks stay in use if the image's visual is not found among the screen's visuals.
  std::uint32_t masks[3] = {0xff0000, 0x00ff00, 0x0000ff};
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == image->visual) {
        masks[0] = v.data->red_mask;
        masks[1] = v.data->green_mask;
        masks[2] = v.data->blue_mask;
      }
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const std::uint8_t* data = xcb_get_image_data(image.r);
  out.width = g->width;
  out.height = g->height;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(out.width) * out.height; ++i) {
    const std::uint8_t* b = data + i * 4;
    // Puts the bytes together in the server's order, not this machine's: with the lowest byte
    // first, 33 22 11 00 (hex) becomes 0x00112233, whose red under mask 0xff0000 is 0x11.
    const std::uint32_t p = lsb ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24)
                                : (b[3] | b[2] << 8 | b[1] << 16 | static_cast<std::uint32_t>(b[0]) << 24);
    for (int k = 0; k < 3; ++k) out.rgb[i * 3 + k] = static_cast<std::uint8_t>((p & masks[k]) >> LowestBit(masks[k]));
  }
  return out;
}

void XUser::Click(std::uint32_t window, int x, int y) {
  // The motion below is relative to the root, so the window's coordinates are translated first.
  // The button events carry no position: they happen where the motion left the pointer.
  Owned<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, window, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
      nullptr));
  if (!at) return;
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

std::uint8_t XUser::Keycode(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Owned<xcb_get_keyboard_mapping_reply_t> map(
      xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr));
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.r);
  const int n = xcb_get_keyboard_mapping_keysyms_length(map.r);
  for (int i = 0; i < n; ++i)
    if (syms[i] == keysym) return static_cast<std::uint8_t>(setup->min_keycode + i / map->keysyms_per_keycode);
  return 0;
}

void XUser::Key(std::uint32_t window, std::uint32_t keysym) {
  const std::uint8_t code = Keycode(keysym);
  if (code == 0) return;
  // Key events go to the window with the focus, so it must be set before the press.
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void XUser::Close(std::uint32_t window) {
  auto atom = [this](const char* name) {
    Owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
  };
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window.
  // That program decides whether to close, so the window may still be there afterwards.
  xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  Sync();
}

// The server handles a connection's requests in order, so the reply to this one shows that the
// earlier ones are done. It does not show that the program under test has reacted to them.
void XUser::Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

}  // namespace xtest
