// Build-time generator: reads a gzipped PC screen font (PSF1 or PSF2, 8 pixels
// wide) and writes a C++ source holding one glyph per character code of the
// system's 8-bit character set (Windows ANSI, code page 1252), chosen through
// the font's Unicode table, so the platform library carries its system font
// and needs no font file at run time.
//
//   fontgen FONT.psf.gz OUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Code page 1252 positions 0x80-0x9F; 0 where the code page leaves a hole.
constexpr std::uint32_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool ReadGzip(const char* path, std::vector<std::uint8_t>* out) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  std::uint8_t buffer[4096];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = n == 0;
  gzclose(file);
  return ok;
}

struct Font {
  unsigned glyphCount = 0;
  unsigned height = 0;
  unsigned width = 8;
  std::size_t glyphOffset = 0;
  std::size_t bytesPerGlyph = 0;
  std::map<std::uint32_t, unsigned> glyphOf;  // Unicode code point -> glyph
};

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// Decodes one UTF-8 sequence of a PSF2 table; 0xFFFFFFFF on a bad byte.
std::uint32_t NextUtf8(const std::vector<std::uint8_t>& d, std::size_t* at) {
  std::uint8_t b = d[(*at)++];
  int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0xFFFFFFFF;
  std::uint32_t cp = more == 0 ? b : b & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (*at >= d.size()) return 0xFFFFFFFF;
    cp = (cp << 6) | (d[(*at)++] & 0x3F);
  }
  return cp;
}

std::string Parse(const std::vector<std::uint8_t>& d, Font* font) {
  bool hasTable = false;
  std::size_t tableAt = 0;
  bool psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    font->glyphCount = (d[2] & 0x01) ? 512 : 256;
    hasTable = (d[2] & 0x02) != 0;
    font->height = d[3];
    font->glyphOffset = 4;
    font->bytesPerGlyph = font->height;
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572) {
    psf2 = true;
    font->glyphOffset = Le32(d, 8);
    hasTable = (Le32(d, 12) & 1) != 0;
    font->glyphCount = Le32(d, 16);
    font->bytesPerGlyph = Le32(d, 20);
    font->height = Le32(d, 24);
    font->width = Le32(d, 28);
  } else {
    return "not a PSF font";
  }
  if (font->width != 8 || font->height == 0 || font->height > 64 || font->bytesPerGlyph != font->height)
    return "only fonts 8 pixels wide and at most 64 high are supported";
  tableAt = font->glyphOffset + font->glyphCount * font->bytesPerGlyph;
  if (tableAt > d.size()) return "the file is shorter than its glyphs";
  if (!hasTable) {
    for (unsigned g = 0; g < font->glyphCount && g < 256; ++g) font->glyphOf[g] = g;
    return "";
  }
  std::size_t at = tableAt;
  for (unsigned g = 0; g < font->glyphCount && at < d.size(); ++g) {
    bool inSequence = false;
    while (at < d.size()) {
      std::uint32_t cp = 0;
      if (!psf2) {
        if (at + 1 >= d.size()) return "truncated Unicode table";
        cp = d[at] | (d[at + 1] << 8);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          inSequence = true;
          continue;
        }
      } else {
        if (d[at] == 0xFF) {
          ++at;
          break;
        }
        if (d[at] == 0xFE) {
          ++at;
          inSequence = true;
          continue;
        }
        cp = NextUtf8(d, &at);
        if (cp == 0xFFFFFFFF) return "bad UTF-8 in the Unicode table";
      }
      // Combining sequences do not stand for one character.
      if (!inSequence && !font->glyphOf.count(cp)) font->glyphOf[cp] = g;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf.gz OUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> data;
  if (!ReadGzip(argv[1], &data)) {
    std::fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
    return 1;
  }
  Font font;
  std::string problem = Parse(data, &font);
  if (!problem.empty()) {
    std::fprintf(stderr, "fontgen: %s: %s\n", argv[1], problem.c_str());
    return 1;
  }
  auto glyphFor = [&](std::uint32_t cp) -> int {
    auto it = font.glyphOf.find(cp);
    return it == font.glyphOf.end() ? -1 : static_cast<int>(it->second);
  };
  // Characters the font lacks show its replacement glyph, or a question mark.
  int fallback = glyphFor(0xFFFD);
  if (fallback < 0) fallback = glyphFor('?');
  if (fallback < 0) fallback = 0;

  // The baseline: one row below the lowest inked row of "H".
  unsigned ascent = font.height;
  if (int h = glyphFor('H'); h >= 0) {
    const std::uint8_t* rows = &data[font.glyphOffset + h * font.bytesPerGlyph];
    for (unsigned r = 0; r < font.height; ++r)
      if (rows[r] != 0) ascent = r + 1;
  }

  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Generated by fontgen from " << argv[1] << "; do not edit.\n"
      << "#include \"platform/gdi/SystemFont.h\"\n\n"
      << "namespace platform::systemfont {\n\n"
      << "const int kGlyphHeight = " << font.height << ";\n"
      << "const int kAscent = " << ascent << ";\n\n"
      << "// One glyph per character code, kGlyphHeight rows of one byte each, the\n"
      << "// leftmost pixel in the top bit.\n"
      << "const unsigned char kGlyphRows[256 * " << font.height << "] = {\n";
  for (unsigned c = 0; c < 256; ++c) {
    std::uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kCp1252High[c - 0x80];
    int g = (c < 0x20 || c == 0x7F || cp == 0) ? -1 : glyphFor(cp);
    if (g < 0) g = c == ' ' ? glyphFor(' ') : fallback;
    if (g < 0) g = fallback;
    const std::uint8_t* rows = &data[font.glyphOffset + g * font.bytesPerGlyph];
    out << "    ";
    for (unsigned r = 0; r < font.height; ++r) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X,", rows[r]);
      out << hex;
    }
    out << "  // " << c << "\n";
  }
  out << "};\n\n}  // namespace platform::systemfont\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
