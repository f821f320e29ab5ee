/*
 * Looks the export up by name at each call and tests it for null before calling it.
 */
#include "cli/exchange/FastTiming.h"

namespace cli {

bool ChooseFastTiming(const vbhost::ControlLibrary& library, HWND controlWindow) {
  using Choose = BOOL (*)(HWND, WORD);
  auto choose = reinterpret_cast<Choose>(library.Export("ORVIKSETTIMING"));
  return choose != nullptr && choose(controlWindow, 1) != 0;
}

}  // namespace cli
