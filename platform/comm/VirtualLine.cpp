// The virtual line and the backend that puts a COM port on it.
#include "platform/comm/VirtualLine.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "platform/comm/CommBackend.h"
#include "platform/comm/OpenDevice.h"

namespace platform {
namespace {

// start bit, 8 data bits, 2 stop bits.
constexpr std::int64_t kBitsPerCharacter = 11;

// One direction of the line. Characters sent back to back are timed from the
// start of their run, so a long run keeps the exact pace (9166.67 us a
// character at 1200 bit/s) instead of adding up rounded character times.
struct Direction {
  Micros runStart = 0;
  std::int64_t runCount = 0;
  Micros lastEnd = std::numeric_limits<Micros>::min();
  EventLoop::TaskId task = 0;

  // When a character that may start at `now` has gone out completely.
  Micros NextEnd(Micros now, std::uint32_t bitsPerSecond) {
    if (now > lastEnd) {
      runStart = now;
      runCount = 0;
    }
    ++runCount;
    const std::int64_t bits = runCount * kBitsPerCharacter * kSecond;
    lastEnd = runStart + (bits + bitsPerSecond / 2) / bitsPerSecond;
    return lastEnd;
  }

  void Cancel() {
    if (task != 0) EventLoop::Current().Cancel(task);
    task = 0;
  }
};

struct Arrival {
  Micros at = 0;
  std::uint8_t byte = 0;
  UINT errorBits = 0;
  bool lost = false;
};

}  // namespace

struct VirtualLine::Impl {
  Impl(LineDevice& d, std::uint32_t bps) : device(d), bitsPerSecond(bps == 0 ? 1200 : bps) {}

  LineDevice& device;
  std::uint32_t bitsPerSecond;
  // The PC's port while one is open on the line, and the speed it was set to.
  OpenDevice* port = nullptr;
  UINT portSpeed = 0;
  bool hungUp = false;

  Direction toPc;
  std::deque<Arrival> arrivals;
  Direction toDevice;

  UINT pendingErrorBits = 0;
  int loseCount = 0;
  UINT loseErrorBits = 0;

  bool Garbled() const { return portSpeed != bitsPerSecond; }

  void ScheduleArrival() {
    if (toPc.task != 0 || arrivals.empty()) return;
    toPc.task = EventLoop::Current().ScheduleAt(arrivals.front().at, [this] { Arrive(); });
  }

  // The character at the head has reached the PC's driver.
  void Arrive() {
    toPc.task = 0;
    if (arrivals.empty()) return;
    const Arrival a = arrivals.front();
    arrivals.pop_front();
    if (port != nullptr) {
      if (a.lost) {
        if (a.errorBits != 0) port->RaiseErrors(a.errorBits);
      } else if (Garbled()) {
        port->RaiseErrors(a.errorBits | CE_FRAME);
      } else {
        port->Deliver(&a.byte, 1, a.errorBits);
      }
    }
    ScheduleArrival();
  }

  // Takes the next character of the PC's transmit queue onto the line; it
  // starts at `start`: now, or the end of the one before it.
  void SendNextToDevice(Micros start) {
    if (toDevice.task != 0 || port == nullptr || port->TransmitCount() == 0) return;
    std::uint8_t byte = 0;
    port->PeekTransmit(&byte, 1);
    port->ConsumeTransmit(1);
    const bool garbled = Garbled();
    EventLoop& loop = EventLoop::Current();
    const Micros end = toDevice.NextEnd(start, bitsPerSecond);
    toDevice.task = loop.ScheduleAt(end, [this, byte, garbled, end] {
      toDevice.task = 0;
      if (!garbled) device.OnReceive(byte);
      // Queued characters follow back to back, even when the loop ran late.
      SendNextToDevice(end);
    });
  }

  // The port leaves the line: what is still on its way is gone.
  void Detach() {
    port = nullptr;
    toPc.Cancel();
    toDevice.Cancel();
    arrivals.clear();
  }
};

// The COM port side of a virtual line.
class VirtualCommDriver : public CommBackend {
 public:
  explicit VirtualCommDriver(std::shared_ptr<VirtualLine> line) : line_(std::move(line)) {}
  ~VirtualCommDriver() override { Close(); }

  std::int16_t Open(OpenDevice& device) override {
    VirtualLine::Impl& d = *line_->impl_;
    if (d.hungUp) return IE_HARDWARE;
    if (d.port != nullptr) return IE_OPEN;
    d.port = &device;
    device_ = &device;
    d.device.OnPortOpened();
    return 0;
  }

  std::int16_t Apply(const DCB& dcb) override {
    line_->impl_->portSpeed = dcb.BaudRate;
    return 0;
  }

  void StartTransmit() override { line_->impl_->SendNextToDevice(EventLoop::Current().Now()); }

  void Close() override {
    VirtualLine::Impl& d = *line_->impl_;
    if (device_ == nullptr || d.port != device_) {
      device_ = nullptr;
      return;
    }
    device_ = nullptr;
    d.Detach();
    // A hang-up cuts the line; only a real close tells the device.
    if (!d.hungUp) d.device.OnPortClosed();
  }

 private:
  std::shared_ptr<VirtualLine> line_;
  OpenDevice* device_ = nullptr;
};

std::unique_ptr<CommBackend> MakeVirtualLineBackend(std::shared_ptr<VirtualLine> line) {
  return std::make_unique<VirtualCommDriver>(std::move(line));
}

VirtualLine::VirtualLine(LineDevice& device, std::uint32_t bitsPerSecond)
    : impl_(std::make_unique<Impl>(device, bitsPerSecond)) {}

VirtualLine::~VirtualLine() {
  impl_->toPc.Cancel();
  impl_->toDevice.Cancel();
}

Micros VirtualLine::CharacterTime() const {
  const std::int64_t bits = kBitsPerCharacter * kSecond;
  return (bits + impl_->bitsPerSecond / 2) / impl_->bitsPerSecond;
}

void VirtualLine::DeviceSend(std::string_view bytes) {
  Impl& d = *impl_;
  // Nobody listens: the characters fall off the end of the line.
  if (d.port == nullptr || d.hungUp) return;
  const Micros now = EventLoop::Current().Now();
  for (const char c : bytes) {
    Arrival a;
    a.at = d.toPc.NextEnd(now, d.bitsPerSecond);
    a.byte = static_cast<std::uint8_t>(c);
    a.errorBits = d.pendingErrorBits;
    d.pendingErrorBits = 0;
    if (d.loseCount > 0) {
      --d.loseCount;
      a.lost = true;
      a.errorBits |= d.loseErrorBits;
      d.loseErrorBits = 0;
    }
    d.arrivals.push_back(a);
  }
  d.ScheduleArrival();
}

void VirtualLine::RaiseErrorBits(UINT errorBits, bool now) {
  if (!now) {
    impl_->pendingErrorBits |= errorBits;
    return;
  }
  if (impl_->port != nullptr) impl_->port->RaiseErrors(errorBits);
}

void VirtualLine::LoseCharacters(int count, UINT errorBits) {
  if (count <= 0) return;
  impl_->loseCount += count;
  impl_->loseErrorBits |= errorBits;
}

void VirtualLine::HangUp() {
  impl_->hungUp = true;
  if (OpenDevice* port = impl_->port) port->Fault();
  impl_->Detach();
}

bool VirtualLine::IsHungUp() const { return impl_->hungUp; }
bool VirtualLine::IsPortOpen() const { return impl_->port != nullptr; }
std::uint32_t VirtualLine::BitsPerSecond() const { return impl_->bitsPerSecond; }

}  // namespace platform
