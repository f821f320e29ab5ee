// The control's settings as a session reads them: when an exchange starts
// and at every progress step, so that a setting changed during an exchange
// applies from the next step on.
#pragma once

#include <cstdint>

#include "engine/TimingProfile.h"
#include "text/DynString.h"

struct SessionSettings {
  std::int16_t startMode = 0;         // vStart: 0 idle; 1 Initialize, 2 Download while running (StartMode)
  std::uint16_t portNumber = 1;       // COM port 1-4 (vCommPort + 1)
  std::int32_t readerId = 0;          // vID with all 32 bits as the host set it
  std::int16_t dateFormat = 0;        // vFormatDate
  std::int16_t timeFormat = 0;        // vFormatTime
  std::uint16_t timeOutSeconds = 65;  // vTimeOut
  std::int16_t loadProgram = 1;       // vLoadProgram, 0 or 1
  std::int16_t showStatus = 1;        // vShowStatus
  std::int16_t showErrors = 1;        // vShowErrors
  DynString programFileName;          // vProgFileName
  // Not a property: chosen through the library's ORVIKSETTIMING export;
  // read when an exchange starts.
  TimingProfile timingProfile = TimingProfile::Classic;
  // Not properties either: the library's ORVIKSETRESETHOLD and
  // ORVIKSETIDENTITYREAD exports; read when an exchange starts. With the
  // reset hold, the first command that changes the reader's memory waits
  // until the host has declared every record delivered safe; with the
  // identity read, a Download reads the reader's own ID after the unlock.
  bool resetHold = false;
  bool readIdentity = false;
};
