// The reset hold: a host program that stores its records away from the
// event (on another thread, in a database that may be slow) asks the control
// not to change the reader's memory before those records are safe. Off by
// default: a host that never asks sees the exchange as it always was.
#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"
#include "engine/ReaderSession.h"

// ORVIKSETRESETHOLD(window, on): taken when the control's next exchange
// starts. With the hold on, a Download or Initialize waits before its first
// command that changes the reader's memory (the map reset) until the host
// has declared every record delivered so far safe; it waits without a time-
// out of its own, and vStart = 0 then restarts the reader without resetting
// it. 1 when set; 0 for a window that is not an Orvik control.
extern "C" BOOL ORVIKSETRESETHOLD(HWND window, WORD on) {
  ControlInstance* control = OrvikControlOf(window);
  if (control == nullptr) return 0;
  control->resetHold = on != 0;
  return 1;
}

// ORVIKSETRECORDSSAFE(window, records): the host's first `records` records
// of the current exchange are durably stored. A hold waiting for them lets
// the exchange go on at its next look (every 100 ms). 1 when taken; 0 for a
// window that is not an Orvik control.
extern "C" BOOL ORVIKSETRECORDSSAFE(HWND window, DWORD records) {
  ControlInstance* control = OrvikControlOf(window);
  if (control == nullptr) return 0;
  control->session->DeclareRecordsSafe(records);
  return 1;
}
