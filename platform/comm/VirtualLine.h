// An in-process serial line between a COM port and a simulated device, on
// the event loop's clock. Every character takes 11 bit times (start, 8 data,
// 2 stop) at the line's speed in each direction; characters queue behind one
// another, so a device sees a command at the line's pace however fast the PC
// writes it, and the PC sees a reply arrive character by character. A port
// set to another speed than the line's garbles every character: the device
// gets nothing, and the PC framing errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/loop/EventLoop.h"
#include "platform/base/WinTypes.h"

namespace platform {

class VirtualCommDriver;

// What a simulated device implements: the far end of the line. It must
// outlive the line and any port open on it.
class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // A character from the PC has arrived (at the time of its last stop bit).
  virtual void OnReceive(std::uint8_t byte) = 0;
  // The PC opened or closed its port.
  virtual void OnPortOpened() {}
  virtual void OnPortClosed() {}
};

class VirtualLine {
 public:
  explicit VirtualLine(LineDevice& device, std::uint32_t bitsPerSecond = 1200);
  ~VirtualLine();
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;

  // 11 bit times.
  Micros CharacterTime() const;

  // The device sends toward the PC: each byte arrives one character time
  // after the one before it (or after now, when the line is idle).
  void DeviceSend(std::string_view bytes);
  // Line faults, as the PC's driver will report them: error bits (CE_...)
  // raised with the next character the device sends, or at once when
  // `now` is set; a hang-up, after which the port's reads and writes fail.
  void RaiseErrorBits(UINT errorBits, bool now = true);
  // The next `count` characters the device sends take their time on the line
  // but never reach the PC; the error bits (CE_OVERRUN, say) are raised with
  // the first of them.
  void LoseCharacters(int count, UINT errorBits = 0);
  void HangUp();
  bool IsHungUp() const;
  // Whether a PC port is open on this line.
  bool IsPortOpen() const;
  std::uint32_t BitsPerSecond() const;

  struct Impl;

 private:
  friend class VirtualCommDriver;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
