// What the reader puts on the line in answer to one command: the bytes, how
// long it waits before the first of them, and the line faults that go with
// them. An attachment carries it out on its line.
#pragma once

#include <string>

#include "platform/loop/EventLoop.h"
#include "platform/base/WinTypes.h"

namespace sim {

struct Delivery {
  std::string bytes;                 // the reply with its line ending; may be empty
  platform::Micros delay = 0;        // before the first byte leaves
  platform::Micros repeatAfter = 0;  // when above 0, the bytes leave again this long after the first time
  UINT errorBits = 0;                // line-error bits (CE_...) raised with the reply
  bool hangUp = false;               // the reader closes the line after the bytes
};

}  // namespace sim
