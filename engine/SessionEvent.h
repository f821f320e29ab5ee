// The values of the next event, as a session writes them before it notifies
// the window: ComInput's date, time, record and type, ComError's code.
#pragma once

#include <cstdint>

#include "text/DynString.h"

struct SessionEvent {
  DynString dateText;           // vDate of the next ComInput
  DynString timeText;           // vTime of the next ComInput
  DynString recordText;         // vRec of the next ComInput
  std::int16_t recordType = 0;  // vType of the next ComInput
  std::int16_t errorCode = 0;   // vError of the pending ComError; non-zero only while it is delivered
};
