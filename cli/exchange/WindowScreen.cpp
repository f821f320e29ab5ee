/*
 * Connects an X display to the platform and subclasses chosen windows so that their close and key
 * messages reach handlers. OnClose and OnKey both go through HooksOf, which puts the static
 * HookProc in front of the window's own procedure; HookProc finds the instance through current_,
 * so the one constructed last gets the messages.
 */
#include "cli/exchange/WindowScreen.h"

#include "platform/dialogs/MessageBox.h"
#include "platform/display/X11Screen.h"
#include "platform/user/User.h"

namespace cli {

WindowScreen* WindowScreen::current_ = nullptr;

WindowScreen::WindowScreen() { current_ = this; }

WindowScreen::~WindowScreen() {
  // The old procedure goes back only where HookProc is still the one in place; otherwise a later
  // subclass on top would be cut out.
  for (auto& [hwnd, hooks] : hooks_)
    if (IsWindow(hwnd) && GetWindowProc(hwnd) == &HookProc) SubclassWindow(hwnd, hooks.previous);
  hooks_.clear();
  // The platform holds a plain pointer, so it has to let go before reset destroys the screen.
  if (screen_ && platform::CurrentScreen() == screen_.get()) {
    platform::SetScreen(nullptr);
    platform::FoldRepeatedMessageBoxes(false);
  }
  screen_.reset();
  if (current_ == this) current_ = nullptr;
}

Result<void> WindowScreen::Open() {
  Result<std::unique_ptr<platform::X11Screen>> opened = platform::X11Screen::Open(nullptr);
  if (!opened) return Failure{opened.Error()};
  screen_ = std::move(*opened);
  platform::SetScreen(screen_.get());
  // A run of identical boxes (a long record warns once a character) waits
  // for one answer, not thousands; the terminal still counts them all.
  platform::FoldRepeatedMessageBoxes(true);
  return {};
}

bool WindowScreen::Lost() const { return screen_ != nullptr && screen_->Lost(); }

void WindowScreen::OnLost(std::function<void()> handler) {
  if (screen_) screen_->OnLost(std::move(handler));
}

WindowScreen::Hooks& WindowScreen::HooksOf(HWND window) {
  auto it = hooks_.find(window);
  if (it != hooks_.end()) return it->second;
  Hooks& hooks = hooks_[window];
  // Done once per window: a second subclassing would return HookProc as the previous procedure,
  // and HookProc would then call itself without end.
  hooks.previous = SubclassWindow(window, &HookProc);
  return hooks;
}

void WindowScreen::OnClose(HWND window, std::function<void()> handler) {
  HooksOf(window).onClose = std::move(handler);
}

void WindowScreen::OnKey(HWND window, std::function<void(WPARAM)> handler) {
  HooksOf(window).onKey = std::move(handler);
}

LRESULT WindowScreen::HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowScreen* self = current_;
  if (self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  auto it = self->hooks_.find(hwnd);
  if (it == self->hooks_.end()) return DefWindowProc(hwnd, msg, wParam, lParam);
  // Copies: a handler may add hooks, or destroy the window.
  const Hooks hooks = it->second;
  if (msg == WM_CLOSE && hooks.onClose) {
    hooks.onClose();
    return 0;
  }
  if (msg == WM_KEYDOWN && hooks.onKey) hooks.onKey(wParam);
  // This is the last message a window gets, so a later window with the same handle starts without
  // hooks. The copy still serves the call below.
  if (msg == WM_NCDESTROY) self->hooks_.erase(hwnd);
  return CallWindowProc(hooks.previous, hwnd, msg, wParam, lParam);
}

}  // namespace cli
