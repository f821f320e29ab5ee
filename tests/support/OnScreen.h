// The platform's windows on the tests' X server: an X11 screen on Xvfb made
// the platform's screen, a person at that display, and comparisons of what
// the server holds with a window's surface or a reference image.
//
//   OnScreen s;
//   SKIP_WITHOUT_SCREEN(s);     // with the reason, when Xvfb cannot run here
//   s.screen->Sync();           // everything drawn is on the server now
//   XImageRgb got = s.user->Grab(s.screen->XWindowOf(hwnd));
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/dialogs/DialogBox.h"
#include "platform/display/X11Screen.h"
#include "platform/gdi/Painting.h"
#include "tests/support/PngImage.h"
#include "tests/support/XUser.h"
#include "tests/support/XvfbServer.h"

namespace xtest {

// The window's surface as the platform holds it.
inline testpng::PngImage SurfaceOf(HWND hwnd) {
  const std::string path = "/tmp/orvik-screen-test-" + std::to_string(getpid()) + ".png";
  if (!platform::SaveWindowPng(hwnd, path).Ok()) return {};
  testpng::PngImage image = testpng::ReadPng(path);
  std::remove(path.c_str());
  return image;
}

// The pixels of `got` from (x, y) on that differ from `want`, over want's
// size; -1 when want is empty or does not fit.
inline int Differing(const XImageRgb& got, int x, int y, const testpng::PngImage& want) {
  if (want.Empty() || x + want.width > got.width || y + want.height > got.height) return -1;
  int differing = 0;
  for (int row = 0; row < want.height; ++row)
    for (int col = 0; col < want.width; ++col) {
      const std::uint8_t* g = &got.rgb[(static_cast<std::size_t>(y + row) * got.width + x + col) * 3];
      if (RGB(g[0], g[1], g[2]) != want.At(col, row)) ++differing;
    }
  return differing;
}

struct OnScreen {
  OnScreen() {
    XvfbServer& server = XvfbServer::Shared();
    if (!server.Started()) {
      reason = server.Reason();
      return;
    }
    Result<std::unique_ptr<platform::X11Screen>> opened = platform::X11Screen::Open(server.Display().c_str());
    if (!opened) {
      reason = opened.Error();
      return;
    }
    screen = std::move(*opened);
    platform::SetScreen(screen.get());
    user = std::make_unique<XUser>(server.Display());
  }
  ~OnScreen() {
    if (screen) platform::SetScreen(nullptr);
    platform::SetDialogObserver(nullptr);
  }
  OnScreen(const OnScreen&) = delete;
  OnScreen& operator=(const OnScreen&) = delete;

  std::string reason;
  std::unique_ptr<platform::X11Screen> screen;
  std::unique_ptr<XUser> user;
};

}  // namespace xtest

#define SKIP_WITHOUT_SCREEN(s) \
  if (!(s).screen) GTEST_SKIP() << "no X server for this test: " << (s).reason
