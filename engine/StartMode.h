// What a session runs: the control's vStart value while an exchange runs.
#pragma once

#include <cstdint>

enum class StartMode : std::int16_t {
  None = 0,        // idle: no exchange
  Initialize = 1,  // prepare the reader for use
  Download = 2,    // read the reader's clock and records, then prepare it the same way
};
