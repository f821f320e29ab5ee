#include "sim/VirtualLineAttachment.h"

#include "sim/SimulatedReader.h"

namespace sim {

VirtualLineAttachment::VirtualLineAttachment(SimulatedReader& reader, std::uint32_t bitsPerSecond)
    : reader_(reader), line_(std::make_shared<platform::VirtualLine>(*this, bitsPerSecond)) {}

VirtualLineAttachment::~VirtualLineAttachment() {
  for (const auto id : pending_) platform::EventLoop::Current().Cancel(id);
  // A port still open on the line would go on talking to a device that is
  // gone: to the port, the device has hung up.
  if (line_->IsPortOpen()) line_->HangUp();
}

void VirtualLineAttachment::SetDocked(bool docked) {
  docked_ = docked;
  if (docked) return;
  for (const auto id : pending_) platform::EventLoop::Current().Cancel(id);
  pending_.clear();
}

void VirtualLineAttachment::OnReceive(std::uint8_t byte) {
  if (!docked_) return;  // out of its cradle: nobody hears the line
  auto delivery = reader_.Receive(byte, platform::EventLoop::Current().Now());
  if (delivery) Deliver(*delivery);
}

void VirtualLineAttachment::OnPortOpened() {
  reader_.Log().Add(platform::EventLoop::Current().Now(), Transcript::Direction::Note, "port opened");
}

void VirtualLineAttachment::OnPortClosed() {
  reader_.Log().Add(platform::EventLoop::Current().Now(), Transcript::Direction::Note, "port closed");
}

void VirtualLineAttachment::Deliver(const Delivery& delivery) {
  if (delivery.repeatAfter > 0) {
    // The copy carries the bytes only, and queues behind whatever is on the
    // line when its time comes.
    Delivery copy;
    copy.bytes = delivery.bytes;
    copy.delay = delivery.delay + delivery.repeatAfter;
    Delivery first = delivery;
    first.repeatAfter = 0;
    Deliver(first);
    Deliver(copy);
    return;
  }
  if (delivery.delay <= 0) {
    Send(delivery);
    return;
  }
  auto& loop = platform::EventLoop::Current();
  // The id is known only once scheduled; the task finds itself by it.
  auto slot = std::make_shared<platform::EventLoop::TaskId>(0);
  *slot = loop.ScheduleAfter(delivery.delay, [this, delivery, slot] {
    pending_.erase(*slot);
    Send(delivery);
  });
  pending_.insert(*slot);
}

void VirtualLineAttachment::Send(const Delivery& delivery) {
  // Error bits travel with the reply's first character, or show at once
  // when there is no reply.
  if (delivery.errorBits) line_->RaiseErrorBits(delivery.errorBits, delivery.bytes.empty());
  if (!delivery.bytes.empty()) line_->DeviceSend(delivery.bytes);
  if (delivery.hangUp) line_->HangUp();
}

}  // namespace sim
