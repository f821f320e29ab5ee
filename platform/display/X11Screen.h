// The platform's top-level windows as windows of an X server, through XCB.
//
// Every top-level window that is shown gets an X window of its size at its
// place, titled with its window text; a pop-up (a dialog, a message box) is
// marked as a dialog and as transient for its owner. What is drawn on a
// window's surface is sent to its X window at the next loop turn, and again
// whenever the server asks for it (Expose). The connection's descriptor is
// one more source of the event loop; events become window messages:
//
//   left button down / up   WM_LBUTTONDOWN / WM_LBUTTONUP to the window under
//                           the pointer (the up to the window the down went to)
//   Enter, Escape, Tab,     WM_KEYDOWN with VK_RETURN, VK_ESCAPE, VK_TAB,
//   space, F1               VK_SPACE, VK_F1 to the top-level window
//   the window closed       WM_CLOSE
//
// While a modal dialog runs, only it takes clicks and keys. A server that
// goes away ends the screen, not the program: the windows live on in their
// surfaces, the platform stops using the screen (message boxes take their
// terminal forms again), and OnLost's handler hears of it once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include "platform/base/Result.h"
#include "platform/user/Screen.h"

namespace platform {

class X11Screen : public Screen {
 public:
  // Connects to the display named (nullptr: the one $DISPLAY names) and
  // watches the connection on the current event loop. Fails, in one line,
  // when there is no display, it cannot be reached, its pixels are of a
  // kind not handled (only 24-bit true colour in 32-bit pixels is), or this
  // build has no X11 support.
  static Result<std::unique_ptr<X11Screen>> Open(const char* displayName);
  // Closes every window it made and the connection.
  ~X11Screen() override;
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  void WindowShown(HWND top) override;
  void WindowHidden(HWND top) override;
  void WindowChanged(HWND top) override;
  void WindowDestroyed(HWND top) override;
  void SurfaceChanged(HWND top) override;
  bool WaitModal(HWND box, const std::function<bool()>& done) override;

  // Sends what changed now (otherwise a task of the loop does, once).
  void Flush();
  // Flush, then wait until the server has handled everything sent (tests).
  void Sync();
  bool Lost() const;
  void OnLost(std::function<void()> handler);
  // The X window showing a top-level window; 0 when none does.
  std::uint32_t XWindowOf(HWND top) const;

 private:
  X11Screen();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
