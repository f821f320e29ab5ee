// The device definition parser on any text. It must answer 0 or -1, and a
// text it accepts must give line settings the driver can use: a speed,
// 5 to 8 data bits, a parity and a stop-bit setting it knows.
#include <cstdint>
#include <string>

#include "platform/comm/Comm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DCB dcb;
  const std::int16_t result = BuildCommDCB(text.c_str(), &dcb);
  if (result != 0 && result != -1) __builtin_trap();
  if (result != 0) return 0;
  if (dcb.BaudRate == 0) __builtin_trap();
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) __builtin_trap();
  if (dcb.Parity > 4 || dcb.StopBits > 2) __builtin_trap();
  return 0;
}
