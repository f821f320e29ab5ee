/*
 * Finds resources in the directory a module exports, turns XPM text into pixels and paints them.
 * Each lookup asks the module for its directory through GetProcAddress and walks it up to the
 * entry of type 0. The entry's text then goes to the XPM reader, which pulls out the quoted
 * strings and takes them by position as header, palette and rows. Failures come back as text in a
 * Result, with the resource named in front. Nothing is cached: each load parses again, and the
 * image owns its pixels, so it does not depend on the module afterwards.
 */
#include "platform/kernel/Resources.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Modules.h"

namespace platform {
namespace {

bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  // At least one name has ended here, so they are equal only if both have: "MAIN" against "main2"
  // compares the zero byte with '2' and fails.
  return *a == *b;
}

const ResourceEntry* Directory(HINSTANCE module) {
  auto proc = reinterpret_cast<ResourceDirectoryProc>(GetProcAddress(module, kResourceDirectoryExport));
  // nullptr when the module exports no directory; the lookups treat that as an empty one.
  return proc != nullptr ? proc() : nullptr;
}

// The quoted strings of an XPM file, in order.
std::vector<std::string_view> QuotedStrings(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  bool inComment = false;
  while (at < text.size()) {
    if (inComment) {
      const std::size_t end = text.find("*/", at);
      // An unfinished comment or string ends the scan, and the strings found so far are kept.
      if (end == std::string_view::npos) break;
      at = end + 2;
      inComment = false;
    } else if (text.compare(at, 2, "/*") == 0) {
      // Comments are skipped whole, so quotes inside them start no string. A comment mark inside a
      // string is harmless, since strings are also taken in one step.
      inComment = true;
      at += 2;
    } else if (text[at] == '"') {
      const std::size_t end = text.find('"', at + 1);
      if (end == std::string_view::npos) break;
      out.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      ++at;
    }
  }
  return out;
}

bool ParseColour(std::string_view spec, COLORREF* colour) {
  // Keys and values: "c #RRGGBB", possibly among other keys (m, g, s).
  std::size_t at = 0;
  // Each pass takes one key and its value: "m white c #FF8000" gives m with white, which is
  // skipped, then c with #FF8000.
  while (at < spec.size()) {
    while (at < spec.size() && spec[at] == ' ') ++at;
    std::size_t end = spec.find(' ', at);
    if (end == std::string_view::npos) end = spec.size();
    const std::string_view key = spec.substr(at, end - at);
    at = end;
    while (at < spec.size() && spec[at] == ' ') ++at;
    end = spec.find(' ', at);
    if (end == std::string_view::npos) end = spec.size();
    const std::string_view value = spec.substr(at, end - at);
    at = end;
    if (key != "c") continue;
    if (value == "None" || value == "none") {
      *colour = kTransparent;
      return true;
    }
    // Of the colour values only six-digit hex and None are read; a name such as "red" fails.
    if (value.size() != 7 || value[0] != '#') return false;
    unsigned rgb = 0;
    for (char ch : value.substr(1)) {
      if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
      // "#FF8000" builds up 0xFF8000, which is then split into red 0xFF, green 0x80 and blue 0x00.
      rgb = rgb * 16 + static_cast<unsigned>(
                           std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10);
    }
    *colour = RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>((rgb >> 8) & 0xFF), static_cast<BYTE>(rgb & 0xFF));
    return true;
  }
  return false;
}

}  // namespace

const ResourceEntry* FindResourceEntry(HINSTANCE module, WORD type, LPCSTR name) {
  if (name == nullptr) return nullptr;
  // Entries known by number have no name and are passed over. The first match wins.
  for (const ResourceEntry* e = Directory(module); e != nullptr && e->type != 0; ++e)
    if (e->type == type && e->name != nullptr && SameName(e->name, name)) return e;
  return nullptr;
}

// An entry that has a name is never found by number, even if its id is equal.
const ResourceEntry* FindResourceEntry(HINSTANCE module, WORD type, WORD id) {
  for (const ResourceEntry* e = Directory(module); e != nullptr && e->type != 0; ++e)
    if (e->type == type && e->name == nullptr && e->id == id) return e;
  return nullptr;
}

Result<Image> ReadXpm(const char* text, std::size_t size) {
  // String 0 is the header, the next `colours` strings are the palette, and the `height` strings
  // after them are the rows.
  const std::vector<std::string_view> strings = QuotedStrings(std::string_view(text, size));
  if (strings.empty()) {
    return Failure{"not an XPM image: no values"};
  }
  int width = 0, height = 0, colours = 0, perPixel = 0;
  const std::string header(strings[0]);
  // The limit of 1024 keeps both sides within the image's 16-bit fields and the row arithmetic
  // small.
  if (std::sscanf(header.c_str(), "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || width <= 0 ||
      height <= 0 || width > 1024 || height > 1024 || colours <= 0 || perPixel <= 0 || perPixel > 4) {
    return Failure{"XPM header \"" + header + "\" is not width height colours characters-per-pixel"};
  }
  // Further strings after the last row are allowed and ignored.
  if (strings.size() < static_cast<std::size_t>(1 + colours + height)) {
    return Failure{"XPM image has fewer colour or pixel lines than its header says"};
  }
  // The keys are views into `text`, which stays valid for the whole call.
  std::map<std::string_view, COLORREF> palette;
  for (int i = 0; i < colours; ++i) {
    const std::string_view line = strings[1 + i];
    COLORREF colour = 0;
    if (line.size() < static_cast<std::size_t>(perPixel) || !ParseColour(line.substr(perPixel), &colour)) {
      return Failure{"XPM colour line \"" + std::string(line) + "\" has no colour"};
    }
    // The first `perPixel` characters are the key, blanks included. A repeated key takes the later
    // colour.
    palette[line.substr(0, perPixel)] = colour;
  }
  Image image;
  image.width = static_cast<std::int16_t>(width);
  image.height = static_cast<std::int16_t>(height);
  // Counts distinct keys, so two keys with the same colour count as two.
  image.colourCount = palette.size();
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::string_view row = strings[1 + colours + y];
    // The length must match exactly: 32 pixels of 2 characters need 64.
    if (row.size() != static_cast<std::size_t>(width * perPixel)) {
      return Failure{"XPM row " + std::to_string(y) + " is not " + std::to_string(width) + " pixels wide"};
    }
    for (int x = 0; x < width; ++x) {
      // With 2 characters per pixel, pixel 3 is looked up by characters 6 and 7.
      auto it = palette.find(row.substr(static_cast<std::size_t>(x * perPixel), perPixel));
      if (it == palette.end()) {
        return Failure{"XPM row " + std::to_string(y) + " uses a colour that is not in the palette"};
      }
      image.pixels.push_back(it->second);
    }
  }
  return image;
}

namespace {

// The picture of a resource found as `what` ("resource MAIN of type 3").
Result<Image> ImageOf(const ResourceEntry* entry, const std::string& what) {
  // Takes the lookup's result as it is, so both LoadImageResource forms share the report of a
  // missing resource.
  if (entry == nullptr) return Failure{"the module has no " + what};
  Result<Image> image = ReadXpm(reinterpret_cast<const char*>(entry->data), entry->size);
  if (!image) return Failure{what + ": " + image.Error()};
  return image;
}

}  // namespace

// `name` must not be null: the text for a failure is built from it on every call, even when the
// image loads.
Result<Image> LoadImageResource(HINSTANCE module, WORD type, LPCSTR name) {
  return ImageOf(FindResourceEntry(module, type, name),
                 "resource " + std::string(name) + " of type " + std::to_string(type));
}

Result<Image> LoadImageResource(HINSTANCE module, WORD type, WORD id) {
  return ImageOf(FindResourceEntry(module, type, id),
                 "resource " + std::to_string(id) + " of type " + std::to_string(type));
}

void DrawImage(HDC hdc, std::int16_t x, std::int16_t y, const Image& image) {
  // One brush per colour, each run of equal pixels in a row one fill.
  std::map<COLORREF, HBRUSH> brushes;
  for (int row = 0; row < image.height; ++row) {
    int col = 0;
    while (col < image.width) {
      const COLORREF colour = image.At(col, row);
      int end = col + 1;
      while (end < image.width && image.At(end, row) == colour) ++end;
      // Transparent runs are stepped over without a fill, which leaves what is already drawn
      // there.
      if (colour != kTransparent) {
        // A colour seen for the first time gets a zero entry from the map, and its brush is
        // created then.
        HBRUSH& brush = brushes[colour];
        if (brush == 0) brush = CreateSolidBrush(colour);
        // Right and bottom are exclusive: with x = 10, a run from column 2 up to 5 fills 12 to 15,
        // three pixels.
        const RECT r{static_cast<std::int16_t>(x + col), static_cast<std::int16_t>(y + row),
                     static_cast<std::int16_t>(x + end), static_cast<std::int16_t>(y + row + 1)};
        FillRect(hdc, &r, brush);
      }
      col = end;
    }
  }
  // The brushes are shared between rows, so they are deleted only after the last fill.
  for (auto& [colour, brush] : brushes) DeleteObject(brush);
}

}  // namespace platform
