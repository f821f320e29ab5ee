// The control's fast timing profile for one placed control, asked of the
// control library through its export ORVIKSETTIMING (the profile is not a
// property, and the control keeps no settings file).
#pragma once

#include "host/Host.h"
#include "platform/base/WinTypes.h"

namespace cli {

// False when the library has no such export or refuses the window.
bool ChooseFastTiming(const vbhost::ControlLibrary& library, HWND controlWindow);

}  // namespace cli
