// A person at the X display, for the tests: a connection of its own that
// finds the program's windows by title, reads their pixels back from the
// server, and clicks and types through the XTEST extension, as real input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace xtest {

struct XImageRgb {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row
};

class XUser {
 public:
  explicit XUser(const std::string& display);
  ~XUser();
  XUser(const XUser&) = delete;
  XUser& operator=(const XUser&) = delete;

  bool Connected() const { return c_ != nullptr; }

  // A mapped top-level window with that title (WM_NAME), waiting up to
  // timeoutMs for it to appear; 0 when none did.
  std::uint32_t FindWindow(const std::string& title, int timeoutMs);
  // Whether the window still exists and is mapped.
  bool Shows(std::uint32_t window);
  // Waits up to timeoutMs for the window to go (destroyed or unmapped).
  bool WaitGone(std::uint32_t window, int timeoutMs);

  // The window's pixels as the server holds them.
  XImageRgb Grab(std::uint32_t window);

  // The pointer moved to (x, y) of the window, the left button pressed and
  // released there.
  void Click(std::uint32_t window, int x, int y);
  // The key of the key symbol pressed and released with the input focus on
  // the window (0xff0d Return, 0xff1b Escape, 0xff09 Tab, 0xffbe F1).
  void Key(std::uint32_t window, std::uint32_t keysym);
  // What a window manager sends when the user closes the window.
  void Close(std::uint32_t window);
  // Waits until the server has handled everything sent.
  void Sync();

 private:
  std::string Title(std::uint32_t window);
  std::uint8_t Keycode(std::uint32_t keysym);

  xcb_connection_t* c_ = nullptr;
  std::uint32_t root_ = 0;
};

}  // namespace xtest
