// The system font: a fixed-pitch bitmap font, 8 pixels wide, whose glyphs are
// compiled into the library, one for every character code of the 8-bit
// character set. Its metrics can be fixed by a test (Painting.h).
#pragma once

#include <cstdint>

namespace platform {

namespace systemfont {
// Defined in the source generated from the font file at build time.
extern const int kGlyphHeight;
extern const int kAscent;
extern const unsigned char kGlyphRows[];
constexpr int kGlyphWidth = 8;
}  // namespace systemfont

// kGlyphHeight rows of one byte, the leftmost pixel in the top bit.
const unsigned char* SystemFontGlyph(unsigned char c);

// The metrics the system reports and draws with: the line height and the
// advance of every character. The font's own (16 and 8) unless fixed.
std::int16_t SystemFontHeight();
std::int16_t SystemFontAverageWidth();
std::int16_t SystemFontAscent();
void ResetSystemFontMetrics();

}  // namespace platform
