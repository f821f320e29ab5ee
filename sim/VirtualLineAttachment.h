// A simulated reader at the far end of a virtual line: the PC's characters
// reach it at the line's pace, and its replies go back the same way, on the
// loop's clock (virtual or real). Attach the line to a COM port with
// platform::AttachVirtualLine(port, attachment.Line()). A port still open
// when the attachment goes sees the line hang up.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "platform/loop/EventLoop.h"
#include "platform/comm/VirtualLine.h"
#include "sim/Delivery.h"

namespace sim {

class SimulatedReader;

class VirtualLineAttachment : public platform::LineDevice {
 public:
  explicit VirtualLineAttachment(SimulatedReader& reader, std::uint32_t bitsPerSecond = 1200);
  ~VirtualLineAttachment() override;
  VirtualLineAttachment(const VirtualLineAttachment&) = delete;
  VirtualLineAttachment& operator=(const VirtualLineAttachment&) = delete;

  const std::shared_ptr<platform::VirtualLine>& Line() const { return line_; }
  // A reader taken out of its cradle: what the PC sends is lost and late
  // replies are dropped (characters already on the line still arrive). Put
  // back, it answers again. A new attachment starts docked.
  void SetDocked(bool docked);
  bool Docked() const { return docked_; }

  void OnReceive(std::uint8_t byte) override;
  void OnPortOpened() override;
  void OnPortClosed() override;

 private:
  void Deliver(const Delivery& delivery);
  void Send(const Delivery& delivery);

  SimulatedReader& reader_;
  std::shared_ptr<platform::VirtualLine> line_;
  std::set<platform::EventLoop::TaskId> pending_;  // late replies not yet sent
  bool docked_ = true;
};

}  // namespace sim
