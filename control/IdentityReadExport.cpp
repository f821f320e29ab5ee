// The identity read: a host program that must know which reader it
// downloaded (several readers, one ID sent to all of them) asks the control
// to read the reader's own ID. Off by default: a host that never asks sees
// the Download as it always was.
#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"

// ORVIKSETIDENTITYREAD(window, on): taken when the control's next exchange
// starts. With it on, a Download reads the reader's ID (R 084C.04) right
// after the unlock is answered, before the count; a reader that gives no
// valid answer within the read's repeats is downloaded all the same, its ID
// unknown (ORVIKGETPROGRESS: identityRead 0). 1 when set; 0 for a window
// that is not an Orvik control.
extern "C" BOOL ORVIKSETIDENTITYREAD(HWND window, WORD on) {
  ControlInstance* control = OrvikControlOf(window);
  if (control == nullptr) return 0;
  control->readIdentity = on != 0;
  return 1;
}
