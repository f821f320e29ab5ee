// How a host program chooses the timing profile of one control: not a
// property (the property table's bytes are fixed by the host's model) and
// not a settings file (the control keeps none), but a call of the library's
// own, made for a control's window, for example right after placing it.
#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"
#include "engine/TimingProfile.h"
#include "platform/user/User.h"

// ORVIKSETTIMING(window, profile): profile 0 is the classic timing (every
// control's default), 1 the fast one (engine/TimingProfile.h). It takes
// effect when the control's next exchange starts; one already running keeps
// its own. 1 when set; 0, and nothing changed, for a window that is not an
// Orvik control or a profile that does not exist.
extern "C" BOOL ORVIKSETTIMING(HWND window, WORD profile) {
  if (profile != static_cast<WORD>(TimingProfile::Classic) && profile != static_cast<WORD>(TimingProfile::Fast))
    return 0;
  ControlInstance* control = OrvikControlOf(window);
  if (control == nullptr) return 0;
  control->timingProfile = static_cast<TimingProfile>(profile);
  return 1;
}
