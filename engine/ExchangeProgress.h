// What the running exchange has done so far, as a host program may ask for
// it: valid from the start of an exchange until the next one starts.
#pragma once

#include <cstdint>

struct ExchangeProgress {
  std::uint32_t recordsDelivered = 0;   // records raised as ComInput
  bool storeResetAcknowledged = false;  // the reader confirmed the map reset: its record store is new
  bool restartSent = false;             // the restart ("G") went out
  bool holding = false;                 // waiting for the host to declare its records safe (the reset hold)
  bool identityRead = false;            // the reader's own ID was read: readerId
  std::uint32_t readerId = 0;
};
