// The screen of a build without X11 support: it never opens.
#include "platform/display/X11Screen.h"

namespace platform {

// Open returns its failure without constructing a screen, so the other members are inert
// definitions that let callers and the virtual table link.
struct X11Screen::Impl {};

X11Screen::X11Screen() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, after Impl is complete, because unique_ptr cannot delete an incomplete type.
X11Screen::~X11Screen() = default;

Result<std::unique_ptr<X11Screen>> X11Screen::Open(const char*) {
  return Failure{"this build has no X11 display support (it was built without the XCB development files)"};
}

void X11Screen::WindowShown(HWND) {}
void X11Screen::WindowHidden(HWND) {}
void X11Screen::WindowChanged(HWND) {}
void X11Screen::WindowDestroyed(HWND) {}
void X11Screen::SurfaceChanged(HWND) {}
// Returns at once, without waiting or calling done.
bool X11Screen::WaitModal(HWND, const std::function<bool()>&) { return false; }
void X11Screen::Flush() {}
void X11Screen::Sync() {}
bool X11Screen::Lost() const { return true; }
void X11Screen::OnLost(std::function<void()>) {}
std::uint32_t X11Screen::XWindowOf(HWND) const { return 0; }

}  // namespace platform
