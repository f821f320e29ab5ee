#include <array>

#include "platform/base/PlatformReset.h"
#include "platform/user/User.h"

namespace platform {
namespace {

// The system colour table, by COLOR_ index (the standard colour scheme).
constexpr std::array<COLORREF, 21> kDefaultColors = {
    RGB(192, 192, 192),  // 0 scroll bar
    RGB(192, 192, 192),  // 1 desktop
    RGB(0, 0, 128),      // 2 active caption
    RGB(255, 255, 255),  // 3 inactive caption
    RGB(255, 255, 255),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(0, 0, 0),        // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(255, 255, 255),  // 9 caption text
    RGB(192, 192, 192),  // 10 active border
    RGB(192, 192, 192),  // 11 inactive border
    RGB(255, 255, 255),  // 12 application workspace
    RGB(0, 0, 128),      // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(192, 192, 192),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(0, 0, 0),        // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
};

std::array<COLORREF, 21>& Colors() {
  static std::array<COLORREF, 21> colors = kDefaultColors;
  return colors;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kTables, [] { Colors() = kDefaultColors; });
  return true;
}();

}  // namespace
}  // namespace platform

DWORD GetSysColor(std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= platform::Colors().size()) return 0;
  return platform::Colors()[static_cast<std::size_t>(index)];
}

void SetSysColors(std::int16_t count, const std::int16_t* indexes, const COLORREF* values) {
  if (!indexes || !values) return;
  for (std::int16_t i = 0; i < count; ++i) {
    const std::int16_t index = indexes[i];
    if (index >= 0 && static_cast<std::size_t>(index) < platform::Colors().size())
      platform::Colors()[static_cast<std::size_t>(index)] = values[i] & 0x00FFFFFF;
  }
}
