// A module's resources: the images, icons and dialog templates built into a
// library. A module carries them in a resource directory that it exports as
// the function `ResourceDirectory` (the loader's view of its resource
// section); a module registered in memory hands it over with SetModuleProc.
//
// Images are XPM text (a standard image format): colours as "#RRGGBB" or
// "None" (transparent). Dialog templates are text (dialogs/DialogBox.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/WinTypes.h"

namespace platform {

// Resource types, numbered as the system numbers them.
constexpr WORD RT_BITMAP = 2;
constexpr WORD RT_ICON = 3;
constexpr WORD RT_DIALOG = 5;

// One entry of a resource directory; a directory ends with an entry of type 0.
// A resource has a name or (name nullptr) a numeric identifier.
struct ResourceEntry {
  WORD type = 0;
  WORD id = 0;
  const char* name = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
using ResourceDirectoryProc = const ResourceEntry* (*)();
constexpr char kResourceDirectoryExport[] = "ResourceDirectory";

// The module's resource of that type; names compare without regard to case.
// nullptr when the module has none.
const ResourceEntry* FindResourceEntry(HINSTANCE module, WORD type, LPCSTR name);
const ResourceEntry* FindResourceEntry(HINSTANCE module, WORD type, WORD id);

// A picture: width × height pixels, row by row from the top.
constexpr COLORREF kTransparent = 0xFF000000;
struct Image {
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::vector<COLORREF> pixels;  // kTransparent where the image has none
  std::size_t colourCount = 0;   // distinct colours of the palette, transparency included
  COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads an XPM image; fails with the reason for anything malformed.
Result<Image> ReadXpm(const char* text, std::size_t size);
// The module's icon or bitmap resource as an image; fails when the module
// has no such resource or its picture does not read.
Result<Image> LoadImageResource(HINSTANCE module, WORD type, LPCSTR name);
Result<Image> LoadImageResource(HINSTANCE module, WORD type, WORD id);

// Draws the image at (x, y) of the device context, leaving transparent
// pixels as they are.
void DrawImage(HDC hdc, std::int16_t x, std::int16_t y, const Image& image);

}  // namespace platform
