/*
 * Posted messages and quit requests go to the platform's queue; the remaining functions touch no
 * window and return at most a fixed result.
 */
#include "platform/MessageQueue.h"
#include "platform/User.h"

// First cut: windows arrive with the window manager proper.
namespace platform {
void DeliverQueued(const QueuedMessage&) {}
bool DispatchNextPaint() { return false; }
void DestroyAllWindows() {}
}  // namespace platform

BOOL IsWindow(HWND) { return 0; }
LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  platform::PostToQueue({hwnd, msg, wParam, lParam});
  return 1;
}
// The exit code travels as the wParam of WM_QUIT.
void PostQuitMessage(std::int16_t exitCode) { platform::PostToQueue({0, WM_QUIT, static_cast<WPARAM>(exitCode), 0}); }
