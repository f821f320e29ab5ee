// Writing a picture as a PNG file.
#pragma once

#include <string>

#include "platform/base/Result.h"
#include "platform/gdi/Surface.h"

namespace platform {

// The part `area` of the surface (clipped to it), as an 8-bit RGB image the
// size of `area`; pixels outside the surface or outside `visible` are white.
// Fails when the area is empty or the file cannot be written.
Result<void> WriteSurfacePng(const Surface& surface, const PixelRect& area, const PixelRect& visible,
                             const std::string& path);

}  // namespace platform
