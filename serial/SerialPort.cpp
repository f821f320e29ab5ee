#include "serial/SerialPort.h"

#include <array>

#include "control/OrvikControl.h"
#include "serial/ErrorMessages.h"

namespace {

// A flush that finds new errors again and again stops checking here.
constexpr int kMaxLineCheckDepth = 3;

// The code of a failed OpenComm.
std::int16_t OpenFailureCode(std::int16_t result) {
  switch (result) {
    case IE_BAUDRATE: return ERR_BAUD_RATE;
    case IE_HARDWARE: return ERR_DEVICE_UNAVAILABLE;
    case IE_MEMORY: return ERR_QUEUE_MEMORY;
    case IE_OPEN: return ERR_PORT_OPEN;
    default: return ERR_DEVICE_FAULT;
  }
}

// The code of the driver's error bits: the first matching row counts, so a
// parity or framing error hides an overrun, a mode error or a time-out.
std::int16_t LineErrorCode(UINT bits) {
  if (bits & CE_RXOVER) return ERR_BUFFER_OVERFLOW;
  if (bits & CE_TXFULL) return ERR_BUFFER_OVERFLOW;
  if (bits & CE_RXPARITY) return ERR_NONE;
  if (bits & CE_OVERRUN) return ERR_DEVICE_IO;
  if (bits & CE_FRAME) return ERR_NONE;
  if (bits & CE_MODE) return ERR_DEVICE_FAULT;
  if (bits & CE_CTSTO) return ERR_DEVICE_TIMEOUT;
  if (bits & CE_DSRTO) return ERR_DEVICE_TIMEOUT;
  return ERR_NONE;
}

}  // namespace

SerialPort::SerialPort(std::uint16_t portNumber, std::uint16_t baudRate, const char* parity, std::uint16_t dataBits,
                       std::uint16_t stopBits, std::uint16_t receiveQueueSize, std::uint16_t transmitQueueSize)
    : portNumber_(portNumber),
      baudRate_(baudRate),
      stopBits_(stopBits),
      dataBits_(dataBits),
      parity_(parity),
      receiveQueueSize_(receiveQueueSize),
      transmitQueueSize_(transmitQueueSize) {}

SerialPort::~SerialPort() { Close(); }

std::int16_t SerialPort::Open(HWND window) {
  // A port opened twice would lose its first device: it could never be closed.
  if (deviceId_ != kNoDevice) Close();
  if (!OpenDevice()) return 0;
  if (!Configure()) return 0;
  if (!ApplySettings()) return 0;
  if (!Flush(1)) return 0;
  if (!Flush(0)) return 0;
  if (!SetEventMask()) return 0;
  if (!EnableNotification(window)) return 0;
  return 1;
}

std::int16_t SerialPort::OpenDevice() {
  const DynString name = DeviceName();
  const std::int16_t result = OpenComm(name.Text(), receiveQueueSize_, transmitQueueSize_);
  if (result < 0) {
    deviceId_ = kNoDevice;
    lastResult_ = OpenFailureCode(result);
    return 0;
  }
  deviceId_ = result;
  lastResult_ = 0;
  return 1;
}

std::int16_t SerialPort::Configure() {
  const DynString settings = SettingsText();
  if (!ReadState()) return 0;
  const std::int16_t built = BuildCommDCB(settings.Text(), &deviceControlBlock_);
  lastResult_ = built < 0 ? std::int16_t{ERR_DEVICE_FAULT} : built;
  return lastResult_ == 0 ? 1 : 0;
}

std::int16_t SerialPort::ReadState() {
  const std::int16_t result = GetCommState(deviceId_, &deviceControlBlock_);
  if (result < 0) {
    lastResult_ = ERR_DEVICE_FAULT;
    return 0;
  }
  lastResult_ = result;
  return 1;
}

std::int16_t SerialPort::ApplySettings() {
  deviceControlBlock_.RlsTimeout = 0;  // no line-status time-out
  deviceControlBlock_.fNull = 1;       // received NUL bytes are discarded
  deviceControlBlock_.fChEvt = 1;      // the arrival of a line feed is an event
  deviceControlBlock_.EvtChar = 10;
  const std::int16_t result = SetCommState(&deviceControlBlock_);
  lastResult_ = result < 0 ? std::int16_t{ERR_DEVICE_FAULT} : result;
  return lastResult_ == 0 ? 1 : 0;
}

std::int16_t SerialPort::SetEventMask() {
  if (!ReadState()) return 0;
  // Without an event word the step fails with lastResult as the state read left it.
  return SetCommEventMask(deviceId_, kEventMask) != nullptr ? 1 : 0;
}

std::int16_t SerialPort::EnableNotification(HWND window) {
  // Event notifications only: no receive-count, no transmit-level ones.
  if (EnableCommNotification(deviceId_, window, -1, -1) == 0) {
    lastResult_ = ERR_DEVICE_FAULT;
    return 0;
  }
  return 1;
}

PortEvent SerialPort::PollEvents() {
  const UINT events = GetCommEventMask(deviceId_, static_cast<std::int16_t>(kEventMask));
  if (events & EV_RXFLAG) return PortEvent::EventChar;
  if (events & EV_TXEMPTY) return PortEvent::TransmitEmpty;
  if (events & EV_RXCHAR) return PortEvent::CharReceived;
  if (events & EV_ERR) {
    CheckLineError();
    return PortEvent::LineError;
  }
  return PortEvent::None;
}

std::int16_t SerialPort::CheckLineError() {
  const auto bits = static_cast<UINT>(GetCommError(deviceId_, nullptr));
  lastResult_ = 0;
  lastResult_ = LineErrorCode(bits);
  if (lastResult_ > 0) ShowLineError();
  ++lineCheckDepth_;
  Flush(1);
  const std::int16_t result = Flush(0);
  --lineCheckDepth_;
  return result;
}

std::int16_t SerialPort::Flush(std::int16_t queue) {
  lastResult_ = FlushComm(deviceId_, queue);
  // Positive: the driver holds a line error nobody has collected yet.
  if (lastResult_ > 0 && lineCheckDepth_ < kMaxLineCheckDepth) CheckLineError();
  if (lastResult_ < 0) lastResult_ = ERR_DEVICE_FAULT;
  return lastResult_ == 0 ? 1 : 0;
}

std::int16_t SerialPort::Read() {
  std::array<char, kReadSize + 1> buffer{};
  std::int16_t n = ReadComm(deviceId_, buffer.data(), kReadSize);
  if (n > kReadSize) n = kReadSize;  // a driver never gives more than asked
  lastResult_ = n;
  if (n > 0) {
    buffer[static_cast<std::size_t>(n)] = '\0';
    receivedText_.Assign(buffer.data());
    return 1;
  }
  receivedText_.Clear();
  // A failed read: the bytes reported with the error are dropped.
  if (n < 0) {
    CheckLineError();
    return 0;
  }
  CheckLineError();
  return lastResult_ > 0 ? 0 : 1;
}

std::int16_t SerialPort::Write(const char* text) {
  transmitText_.Assign(text);
  const std::uint16_t length = transmitText_.Length();
  const auto count = static_cast<std::int16_t>(length > 0x7FFF ? 0x7FFF : length);
  lastResult_ = WriteComm(deviceId_, transmitText_.Text(), count);
  if (lastResult_ >= 0) return 1;
  CheckLineError();
  return 0;
}

std::int16_t SerialPort::TakeError() {
  const std::int16_t code = lastResult_;
  lastResult_ = 0;
  return code;
}

std::int16_t SerialPort::Close() {
  const std::int16_t result = CloseComm(deviceId_);
  deviceId_ = kNoDevice;
  return result;
}

void SerialPort::ShowLineError() {
  if (showLineErrors_ == 0) return;
  ShowErrorBox(PortErrorText(lastResult_));
}

DynString SerialPort::DeviceName() const {
  DynString name("COM");
  name.Append(portNumber_);
  return name;
}

DynString SerialPort::SettingsText() const {
  DynString text = DeviceName();
  text.Append(":").Append(baudRate_).Append(",").Append(parity_).Append(",");
  text.Append(dataBits_).Append(",").Append(stopBits_);
  return text;
}
