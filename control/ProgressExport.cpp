// What a host program learns of an exchange's progress from the control
// itself, rather than from what the control paints.
#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"
#include "engine/ReaderSession.h"

// ORVIKGETPROGRESS(window, out): fills *out with what the control's current
// (or last) exchange has done; valid from the start of an exchange until the
// next one starts. 1 when filled; 0, and *out untouched, for a window that
// is not an Orvik control, a null out, or an out whose size is not
// sizeof(OrvikProgress).
extern "C" BOOL ORVIKGETPROGRESS(HWND window, OrvikProgress* out) {
  if (out == nullptr || out->size != sizeof(OrvikProgress)) return 0;
  ControlInstance* control = OrvikControlOf(window);
  if (control == nullptr) return 0;
  const ExchangeProgress& p = control->session->Progress();
  out->recordsDelivered = p.recordsDelivered;
  out->storeResetAcknowledged = p.storeResetAcknowledged ? 1 : 0;
  out->restartSent = p.restartSent ? 1 : 0;
  out->holding = p.holding ? 1 : 0;
  out->identityRead = p.identityRead ? 1 : 0;
  out->readerId = p.identityRead ? p.readerId : 0;
  return 1;
}
