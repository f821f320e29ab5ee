/*
 * Copies the visible part of a surface into a white RGB buffer the size of the requested area,
 * then has libpng encode that buffer to a newly opened file. Failures come back as a Result
 * carrying a message, and once the file is open a failed write or close also removes it.
 */
#include "platform/gdi/PngFile.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

Result<void> WriteSurfacePng(const Surface& surface, const PixelRect& area, const PixelRect& visible,
                             const std::string& path) {
  if (area.Empty()) return Failure{"nothing to picture: the area is empty"};
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0xFF);
  // If the three rectangles share nothing, this is all zeros, the loop does not run and the
  // picture stays white.
  PixelRect shown = area.Intersect(visible).Intersect(surface.Bounds());
  for (int y = shown.top; y < shown.bottom; ++y) {
    const std::uint8_t* from = surface.Data() + (static_cast<std::size_t>(y) * surface.Width() + shown.left) * 3;
    // Source rows step by the surface's width, target rows by the area's. With area.left -2 and
    // shown.left 0, copying starts at column 2.
    std::uint8_t* to = &rgb[(static_cast<std::size_t>(y - area.top) * width + (shown.left - area.left)) * 3];
    std::memcpy(to, from, static_cast<std::size_t>(shown.right - shown.left) * 3);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A picture of a window may show what it holds (a record, a reader's
  // state): a new file is its owner's only, whatever the umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    if (fd >= 0) close(fd);
    return Failure{std::strerror(error)};
  }
  int ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr);
  std::string why = image.message;  // libpng's reason
  png_image_free(&image);
  // fclose runs even after a failed write; its flush can fail too, but libpng's earlier reason is
  // kept.
  if (std::fclose(file) != 0 && ok != 0) {
    ok = 0;
    why = std::strerror(errno);
  }
  if (ok == 0) {
    unlink(path.c_str());  // no half a picture
    return Failure{why.empty() ? std::string("the PNG file could not be written") : why};
  }
  return {};
}

}  // namespace platform
