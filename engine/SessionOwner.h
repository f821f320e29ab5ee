// What a reader session needs of the record it works for (the control's
// record of its window, or a test's): the settings it reads, the values of
// the next event it writes, and the end of an exchange. The session notifies
// the window's parent itself (WM_COMMAND), synchronously, after it has
// written the values.
#pragma once

#include "engine/SessionEvent.h"
#include "engine/SessionSettings.h"

class SessionOwner {
 public:
  // Read live: at the start of an exchange and at every progress step.
  virtual const SessionSettings& Settings() const = 0;
  // Written before each notification; the owner clears them after the event.
  virtual SessionEvent& Event() = 0;
  // Both ends of an exchange: the start mode goes back to 0.
  virtual void ExchangeEnded() = 0;

 protected:
  ~SessionOwner() = default;
};
