#include "platform/comm/OpenDevice.h"

#include <algorithm>
#include <string>

#include "platform/user/User.h"

namespace platform {
namespace {

// Line-status errors: the ones that raise EV_ERR. Queue overflows do not.
constexpr UINT kLineStatusErrors = CE_FRAME | CE_OVERRUN | CE_RXPARITY;

}  // namespace

OpenDevice::OpenDevice(std::int16_t id, std::unique_ptr<CommBackend> backend, UINT receiveQueueSize,
                       UINT transmitQueueSize)
    : id_(id), backend_(std::move(backend)), receiveLimit_(receiveQueueSize), transmitLimit_(transmitQueueSize) {}

OpenDevice::~OpenDevice() { Close(); }

std::int16_t OpenDevice::Open() {
  const std::int16_t opened = backend_->Open(*this);
  if (opened < 0) return opened;
  // A freshly opened port runs at the system's default settings until the
  // program sets its own.
  DCB dcb;
  const std::string definition = "COM" + std::to_string(id_ + 1) + ":9600,n,8,1";
  BuildCommDCB(definition.c_str(), &dcb);
  dcb.Id = static_cast<BYTE>(id_);
  dcb.fBinary = 1;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = static_cast<UINT>(receiveLimit_ / 4);
  dcb.XoffLim = static_cast<UINT>(receiveLimit_ / 4);
  const std::int16_t applied = backend_->Apply(dcb);
  if (applied < 0) {
    backend_->Close();
    return applied;
  }
  dcb_ = dcb;
  open_ = true;
  return 0;
}

std::int16_t OpenDevice::Close() {
  if (!open_) return 0;
  open_ = false;
  backend_->Close();
  notifyWindow_ = 0;
  return 0;
}

std::int16_t OpenDevice::GetState(DCB* dcb) {
  if (dcb == nullptr) return IE_DEFAULT;
  *dcb = dcb_;
  return 0;
}

std::int16_t OpenDevice::SetState(const DCB& dcb) {
  if (faulted_) return IE_HARDWARE;
  if (dcb.BaudRate == 0) return IE_BAUDRATE;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return IE_BYTESIZE;
  if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return IE_DEFAULT;
  const std::int16_t applied = backend_->Apply(dcb);
  if (applied < 0) return applied;
  dcb_ = dcb;
  dcb_.Id = static_cast<BYTE>(id_);
  return 0;
}

std::int16_t OpenDevice::Flush(std::int16_t queue) {
  if (queue != 0 && queue != 1) return IE_DEFAULT;
  if (faulted_) return IE_HARDWARE;
  if (queue == 0) {
    transmit_.clear();
  } else {
    receive_.clear();
  }
  backend_->Purge(queue);
  // Positive: an error the program has not collected yet.
  return errorBits_ != 0 ? 1 : 0;
}

UINT OpenDevice::TakeErrors(COMSTAT* status) {
  const UINT bits = errorBits_;
  errorBits_ = 0;
  if (status != nullptr) {
    status->status = 0;
    status->cbInQue = static_cast<UINT>(receive_.size());
    status->cbOutQue = static_cast<UINT>(transmit_.size());
  }
  return bits;
}

UINT* OpenDevice::SetEventMask(UINT mask) {
  eventMask_ = mask;
  eventWord_ &= mask;
  return &eventWord_;
}

UINT OpenDevice::TakeEvents(std::int16_t mask) {
  const UINT word = eventWord_;
  eventWord_ = static_cast<UINT>(eventWord_ & ~static_cast<UINT>(mask));
  // A device that has gone stays an error: a line feed taken in the same
  // poll must not hide it from the next one.
  if (faulted_) eventWord_ |= EV_ERR & eventMask_;
  return word;
}

BOOL OpenDevice::EnableNotification(HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel) {
  notifyWindow_ = hwnd;
  receiveCount_ = receiveCount;
  transmitLevel_ = transmitLevel;
  return 1;
}

std::int16_t OpenDevice::Read(void* buffer, std::int16_t count) {
  if (buffer == nullptr || count <= 0) return 0;
  if (receive_.empty() && !faulted_) backend_->CheckDevice();
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), receive_.size());
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::copy_n(receive_.begin(), n, out);
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(n));
  // What arrived before the device went is still read; after that, reads fail.
  if (n == 0 && faulted_) return -1;
  return static_cast<std::int16_t>(n);
}

std::int16_t OpenDevice::Write(const void* buffer, std::int16_t count) {
  if (faulted_ || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  const std::size_t space = transmitLimit_ > transmit_.size() ? transmitLimit_ - transmit_.size() : 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), space);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  transmit_.insert(transmit_.end(), in, in + n);
  if (tap_ && n > 0) tap_(true, in, n);
  if (n > 0) backend_->StartTransmit();
  if (faulted_) return -1;
  if (n < static_cast<std::size_t>(count)) {
    errorBits_ |= CE_TXFULL;
    // Minus the bytes queued; -1 when none fitted at all.
    return n > 0 ? static_cast<std::int16_t>(-static_cast<std::int16_t>(n)) : std::int16_t{-1};
  }
  return count;
}

void OpenDevice::Deliver(const std::uint8_t* bytes, std::size_t count, UINT errorBits) {
  UINT events = 0;
  UINT codes = 0;
  if (errorBits != 0) {
    errorBits_ |= errorBits;
    if (errorBits & kLineStatusErrors) events |= EV_ERR;
    if (errorBits & CE_BREAK) events |= EV_BREAK;
  }
  if (tap_ && count > 0) tap_(false, bytes, count);
  const std::size_t before = receive_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (dcb_.fNull && byte == 0) continue;
    events |= EV_RXCHAR;
    // The event character counts when it arrives, even when the queue has no
    // room left for it: the program then learns of the overflow at once.
    if (dcb_.fChEvt && byte == static_cast<std::uint8_t>(dcb_.EvtChar)) events |= EV_RXFLAG;
    if (receive_.size() >= receiveLimit_) {
      errorBits_ |= CE_RXOVER;
      continue;
    }
    receive_.push_back(byte);
  }
  const std::size_t after = receive_.size();
  if (receiveCount_ >= 0) {
    const std::size_t level = std::max<std::size_t>(1, static_cast<std::size_t>(receiveCount_));
    if (before < level && after >= level) codes |= CN_RECEIVE;
  }
  RaiseEvents(events, codes);
}

void OpenDevice::Fault() {
  if (faulted_) return;
  faulted_ = true;
  transmit_.clear();
  backend_->Close();
  // The program hears of it at once, as an error event: its line-error check
  // then finds no error bits but every flush failing. Without the event it
  // would learn only from a reply that never comes.
  RaiseEvents(EV_ERR, 0);
}

std::size_t OpenDevice::PeekTransmit(std::uint8_t* out, std::size_t max) const {
  const std::size_t n = std::min(max, transmit_.size());
  std::copy_n(transmit_.begin(), n, out);
  return n;
}

void OpenDevice::ConsumeTransmit(std::size_t count) {
  const std::size_t before = transmit_.size();
  count = std::min(count, before);
  if (count == 0) return;
  transmit_.erase(transmit_.begin(), transmit_.begin() + static_cast<std::ptrdiff_t>(count));
  const std::size_t after = transmit_.size();
  UINT events = after == 0 ? EV_TXEMPTY : 0;
  UINT codes = 0;
  if (transmitLevel_ >= 0) {
    const auto level = static_cast<std::size_t>(transmitLevel_);
    if (before >= level && after < level) codes |= CN_TRANSMIT;
  }
  RaiseEvents(events, codes);
}

void OpenDevice::RaiseEvents(UINT events, UINT codes) {
  const UINT enabled = events & eventMask_;
  eventWord_ |= enabled;
  if (enabled != 0) codes |= CN_EVENT;
  if (codes != 0 && notifyWindow_ != 0) {
    PostMessage(notifyWindow_, WM_COMMNOTIFY, static_cast<WPARAM>(id_), MAKELPARAM(static_cast<WORD>(codes), 0));
  }
}

}  // namespace platform
