#include "platform/gdi/PngFile.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

Result<void> WriteSurfacePng(const Surface& surface, const PixelRect& area, const PixelRect& visible,
                             const std::string& path) {
  if (area.Empty()) return Failure{"nothing to picture: the area is empty"};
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
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  const std::string why = image.message;  // libpng's reason: the system's for a file it cannot open
  png_image_free(&image);
  if (ok == 0) return Failure{why.empty() ? std::string("the PNG file could not be written") : why};
  return {};
}

}  // namespace platform
