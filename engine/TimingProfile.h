// The timing profiles of a reader session. Classic is the exchange as the
// reader family was built for; Fast leaves out the PC's own waits between a
// valid reply and the next command and before each record, and reads the
// record memory in larger blocks, while keeping everything the reader sees
// (the pacing of every command, how long a reply is waited for, the retry
// limits, the commands and their order). Chosen per control by a host
// program through the library's ORVIKSETTIMING export.
#pragma once

#include <cstdint>

#include "control/OrvikControl.h"

enum class TimingProfile : std::uint16_t {
  Classic = ORVIK_TIMING_CLASSIC,
  Fast = ORVIK_TIMING_FAST,
};
