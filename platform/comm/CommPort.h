// One open COM port as the driver functions reach it: a device (OpenDevice,
// the driver's queues over a tty or a virtual line) or a test's scripted
// driver (ScriptedComm). What stands behind a port is chosen once, when it
// opens (PortSlot::Open); every later call goes to it.
#pragma once

#include <cstdint>

#include "platform/comm/Comm.h"

namespace platform {

class CommPort {
 public:
  virtual ~CommPort() = default;

  virtual std::int16_t GetState(DCB* dcb) = 0;
  virtual std::int16_t SetState(const DCB& dcb) = 0;
  virtual std::int16_t Flush(std::int16_t queue) = 0;
  virtual UINT TakeErrors(COMSTAT* status) = 0;
  virtual UINT* SetEventMask(UINT mask) = 0;
  virtual UINT TakeEvents(std::int16_t mask) = 0;
  virtual BOOL EnableNotification(HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel) = 0;
  virtual std::int16_t Read(void* buffer, std::int16_t count) = 0;
  virtual std::int16_t Write(const void* buffer, std::int16_t count) = 0;
  // CloseComm's result; the port is closed after it either way.
  virtual std::int16_t Close() = 0;
  // The platform is reset while the port is open: it lets go of what it
  // holds, and no driver call is recorded.
  virtual void Abandon() = 0;
  // The device went away (unplugged, hung up) before the port was closed.
  virtual bool WentAway() const { return false; }
};

}  // namespace platform
