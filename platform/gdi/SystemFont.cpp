#include "platform/gdi/SystemFont.h"

#include "platform/gdi/Painting.h"

namespace platform {
namespace {

struct Metrics {
  std::int16_t height = static_cast<std::int16_t>(systemfont::kGlyphHeight);
  std::int16_t averageWidth = systemfont::kGlyphWidth;
};

Metrics& CurrentMetrics() {
  static Metrics metrics;
  return metrics;
}

}  // namespace

const unsigned char* SystemFontGlyph(unsigned char c) {
  return systemfont::kGlyphRows + static_cast<int>(c) * systemfont::kGlyphHeight;
}

std::int16_t SystemFontHeight() { return CurrentMetrics().height; }
std::int16_t SystemFontAverageWidth() { return CurrentMetrics().averageWidth; }

std::int16_t SystemFontAscent() {
  // A fixed height keeps the font's descent below the baseline.
  int descent = systemfont::kGlyphHeight - systemfont::kAscent;
  int ascent = CurrentMetrics().height - descent;
  return static_cast<std::int16_t>(ascent < 0 ? 0 : ascent);
}

void SetSystemFontMetrics(std::int16_t height, std::int16_t averageWidth) {
  // A height or width below one pixel would make text vanish and divisions
  // by the width fail; such values keep the font's own.
  CurrentMetrics().height = height > 0 ? height : static_cast<std::int16_t>(systemfont::kGlyphHeight);
  CurrentMetrics().averageWidth = averageWidth > 0 ? averageWidth : std::int16_t{systemfont::kGlyphWidth};
}

void ResetSystemFontMetrics() { CurrentMetrics() = Metrics{}; }

}  // namespace platform
