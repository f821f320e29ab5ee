// What SerialPort::PollEvents found in the driver's event word.
#pragma once

#include <cstdint>

enum class PortEvent : std::uint16_t {
  None = 0,
  EventChar = 1,  // the event character, a line feed, has arrived
  TransmitEmpty = 2,
  CharReceived = 3,
  LineError = 4,  // a line error; the port's line-error check has run
};
