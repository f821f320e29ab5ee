// A screen on which the platform's top-level windows appear as real windows
// (X11Screen.h is the one there is). Without a screen every window lives in
// its pixel surface alone, as it always does.
//
// The window manager and the painting layer tell the screen what happened
// to a top-level window (one without WS_CHILD: a form, a dialog, a message
// box); the screen shows its surface and turns the user's clicks and keys
// into the window messages (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN,
// WM_CLOSE). All of it runs on the loop's one thread.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"

namespace platform {

class Screen {
 public:
  virtual ~Screen() = default;

  // The window became visible, or hidden.
  virtual void WindowShown(HWND top) = 0;
  virtual void WindowHidden(HWND top) = 0;
  // It moved, changed size, or took a new window text (its title).
  virtual void WindowChanged(HWND top) = 0;
  // It is gone (after WM_NCDESTROY).
  virtual void WindowDestroyed(HWND top) = 0;
  // Something was drawn on its surface (a device context of it or of one of
  // its children was released). The screen shows it soon, once for many.
  virtual void SurfaceChanged(HWND top) = 0;

  // A modal message box: serves this screen alone, so nothing else of the
  // loop runs (no timer, no device, no posted message) until done() holds.
  // False when the wait ended otherwise: a signal arrived (Ctrl-C answers
  // the box, as on a terminal) or the screen was lost.
  virtual bool WaitModal(HWND box, const std::function<bool()>& done) = 0;
};

// The screen the windows appear on; nullptr (the default) for none. The
// caller keeps it alive while it is set.
void SetScreen(Screen* screen);
Screen* CurrentScreen();

}  // namespace platform
