// What stands behind one open COM device: a tty device, a virtual line to a
// simulated device. The device (OpenDevice) keeps the queues, the event word
// and the error bits; the backend moves bytes between the device's queues
// and the outside, and reports line errors and faults to the device.
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm/Comm.h"

namespace platform {

class OpenDevice;
class VirtualLine;

class CommBackend {
 public:
  virtual ~CommBackend() = default;
  // Takes the device for this port; 0 or an IE_ code. On failure nothing is
  // left open.
  virtual std::int16_t Open(OpenDevice& device) = 0;
  // Applies line settings; 0 or an IE_ code (the old settings stay then).
  virtual std::int16_t Apply(const DCB& dcb) = 0;
  // Bytes are waiting in the device's transmit queue.
  virtual void StartTransmit() = 0;
  // queue 0 transmit, 1 receive: drops what the outside still holds of it.
  virtual void Purge(std::int16_t /*queue*/) {}
  // Notices now a device that has gone away (may call OpenDevice::Fault).
  virtual void CheckDevice() {}
  // Releases the device; safe after a fault.
  virtual void Close() = 0;
};

std::unique_ptr<CommBackend> MakeTtyBackend(const std::string& path);
std::unique_ptr<CommBackend> MakeVirtualLineBackend(std::shared_ptr<VirtualLine> line);

}  // namespace platform
