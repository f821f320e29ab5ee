// --window: the program's windows on the X display that $DISPLAY names.
// While a WindowScreen is open, the platform shows its top-level windows
// there (a form, the About box, message boxes as real dialogs), and the
// program hears of a window being closed and of keys pressed in it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/base/WinTypes.h"

namespace platform {
class X11Screen;
}

namespace cli {

class WindowScreen {
 public:
  WindowScreen();
  // Takes the screen away from the platform and closes its windows.
  ~WindowScreen();
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  // Connects and makes it the platform's screen; fails with a one-line
  // reason (no DISPLAY, the display cannot be reached, no X11 in this build).
  Result<void> Open();
  bool IsOpen() const { return screen_ != nullptr; }
  // The display went away: the windows are gone, the program goes on.
  bool Lost() const;
  void OnLost(std::function<void()> handler);

  // WM_CLOSE of the window (the user closed it) runs the handler instead of
  // the window's own handling.
  void OnClose(HWND window, std::function<void()> handler);
  // WM_KEYDOWN of the window runs the handler first (with the key).
  void OnKey(HWND window, std::function<void(WPARAM key)> handler);

 private:
  struct Hooks {
    WindowProc previous = nullptr;
    std::function<void()> onClose;
    std::function<void(WPARAM)> onKey;
  };
  Hooks& HooksOf(HWND window);
  static LRESULT HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  std::unique_ptr<platform::X11Screen> screen_;
  std::map<HWND, Hooks> hooks_;
  static WindowScreen* current_;
};

}  // namespace cli
