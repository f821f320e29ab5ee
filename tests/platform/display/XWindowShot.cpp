// x_window_shot DISPLAY TITLE FILE.png [WAIT_MS]: waits for the window with
// that title on the X display and saves its pixels as a PNG file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/PngFile.h"
#include "platform/gdi/Surface.h"
#include "tests/support/XUser.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: x_window_shot DISPLAY TITLE FILE.png [WAIT_MS]\n");
    return 2;
  }
  xtest::XUser user(argv[1]);
  if (!user.Connected()) {
    std::fprintf(stderr, "x_window_shot: cannot open the display %s\n", argv[1]);
    return 1;
  }
  const std::uint32_t window = user.FindWindow(argv[2], argc > 4 ? std::atoi(argv[4]) : 10000);
  if (window == 0) {
    std::fprintf(stderr, "x_window_shot: no window \"%s\"\n", argv[2]);
    return 1;
  }
  const xtest::XImageRgb image = user.Grab(window);
  platform::Surface surface(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      surface.SetPixel(x, y, RGB(p[0], p[1], p[2]));
    }
  if (const Result<void> written = platform::WriteSurfacePng(surface, surface.Bounds(), surface.Bounds(), argv[3]);
      !written) {
    std::fprintf(stderr, "x_window_shot: cannot write %s: %s\n", argv[3], written.Error().c_str());
    return 1;
  }
  return 0;
}
