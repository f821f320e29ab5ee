// One open COM device: the driver's receive and transmit queues of the sizes
// the program asked for, the line settings, the event word and the error
// bits, and the WM_COMMNOTIFY notifications. The bytes themselves come and go
// through a backend. Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/comm/Comm.h"
#include "platform/comm/CommBackend.h"
#include "platform/comm/CommPort.h"
#include "platform/comm/DeviceTable.h"

namespace platform {

class OpenDevice final : public CommPort {
 public:
  OpenDevice(std::int16_t id, std::unique_ptr<CommBackend> backend, UINT receiveQueueSize, UINT transmitQueueSize);
  ~OpenDevice() override;
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  // Opens the backend and applies the default settings (9600,n,8,1); 0 or an
  // IE_ code.
  std::int16_t Open();

  // ---- the driver functions, for this device ----
  std::int16_t GetState(DCB* dcb) override;
  std::int16_t SetState(const DCB& dcb) override;
  std::int16_t Flush(std::int16_t queue) override;
  UINT TakeErrors(COMSTAT* status) override;
  UINT* SetEventMask(UINT mask) override;
  UINT TakeEvents(std::int16_t mask) override;
  BOOL EnableNotification(HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel) override;
  std::int16_t Read(void* buffer, std::int16_t count) override;
  std::int16_t Write(const void* buffer, std::int16_t count) override;
  std::int16_t Close() override;
  void Abandon() override { Close(); }
  bool WentAway() const override { return faulted_; }

  // ---- for the backend ----
  // Bytes (and the line errors found with them) that arrived from the line;
  // one notification at most for the lot.
  void Deliver(const std::uint8_t* bytes, std::size_t count, UINT errorBits = 0);
  void RaiseErrors(UINT errorBits) { Deliver(nullptr, 0, errorBits); }
  void SetTap(CommTap tap) { tap_ = std::move(tap); }
  // The device has gone (hang-up, unplugged): the backend is closed, reads
  // fail once the receive queue is empty, writes and flushes fail, and an
  // error event (EV_ERR) is raised and stays pending.
  void Fault();
  bool IsFaulted() const { return faulted_; }
  std::size_t TransmitCount() const { return transmit_.size(); }
  // Copies up to max waiting bytes, first first, without taking them.
  std::size_t PeekTransmit(std::uint8_t* out, std::size_t max) const;
  // The first count waiting bytes have gone out on the line.
  void ConsumeTransmit(std::size_t count);
  const DCB& State() const { return dcb_; }
  std::int16_t Id() const { return id_; }

 private:
  void RaiseEvents(UINT events, UINT notifyCodes);

  std::int16_t id_;
  CommTap tap_;
  std::unique_ptr<CommBackend> backend_;
  bool open_ = false;
  bool faulted_ = false;
  std::size_t receiveLimit_;
  std::size_t transmitLimit_;
  std::deque<std::uint8_t> receive_;
  std::deque<std::uint8_t> transmit_;
  DCB dcb_;
  UINT eventMask_ = 0;
  UINT eventWord_ = 0;
  UINT errorBits_ = 0;
  HWND notifyWindow_ = 0;
  std::int16_t receiveCount_ = -1;
  std::int16_t transmitLevel_ = -1;
};

}  // namespace platform
