// The control's error codes: 16-bit signed, 0 for none. 24 to 69 are device
// errors, 248 and above the control's own.
#pragma once

#include <cstdint>

constexpr std::int16_t ERR_NONE = 0;
constexpr std::int16_t ERR_DEVICE_TIMEOUT = 24;      // clear-to-send or data-set-ready time-out
constexpr std::int16_t ERR_DEVICE_FAULT = 25;        // mode error, or a driver call failed
constexpr std::int16_t ERR_DEVICE_IO = 57;           // a character lost by the hardware
constexpr std::int16_t ERR_DEVICE_UNAVAILABLE = 68;  // the hardware is not there
constexpr std::int16_t ERR_BUFFER_OVERFLOW = 69;     // receive queue overflow or transmit queue full
constexpr std::int16_t ERR_PROGRAM_FILE = 248;       // reader program file missing or without a program line
constexpr std::int16_t ERR_TIMER = 249;              // the control's timer cannot be started
constexpr std::int16_t ERR_WAND_ID = 250;            // reader ID outside 0 to 65535
// The reader's record data count is negative or larger than its record
// memory: its store cannot be read whole, so it is restarted without reset.
constexpr std::int16_t ERR_RECORD_COUNT = 251;
constexpr std::int16_t ERR_QUEUE_MEMORY = 252;       // no memory for the driver's queues
constexpr std::int16_t ERR_BAUD_RATE = 253;          // baud rate not supported
constexpr std::int16_t ERR_PORT_OPEN = 254;          // the device is already open
constexpr std::int16_t ERR_READER_TIMEOUT = 255;     // the reader did not answer in time
