#include "platform/gdi/PngFile.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

bool WriteSurfacePng(const Surface& surface, const PixelRect& area, const PixelRect& visible,
                     const std::string& path) {
  if (area.Empty()) return false;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0xFF);
  PixelRect shown = area.Intersect(visible).Intersect(surface.Bounds());
  for (int y = shown.top; y < shown.bottom; ++y) {
    const std::uint8_t* from = surface.Data() + (static_cast<std::size_t>(y) * surface.Width() + shown.left) * 3;
    std::uint8_t* to =
        &rgb[(static_cast<std::size_t>(y - area.top) * width + (shown.left - area.left)) * 3];
    std::memcpy(to, from, static_cast<std::size_t>(shown.right - shown.left) * 3);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace platform
