// One COM device with the reader's line settings, over the system's
// communications driver. The driver notifies the control's window when a
// line feed or a line error arrives; the window asks PollEvents what it was.
//
// Operations return 1 for success and 0 for failure; the reason is a code
// (control/OrvikControl.h) in lastResult, collected with TakeError.
#pragma once

#include <cstdint>

#include "platform/comm/Comm.h"
#include "platform/base/WinTypes.h"
#include "serial/PortEvent.h"
#include "text/DynString.h"

class SerialPort {
 public:
  // deviceId before the first open, after a failed open and after close.
  static constexpr std::int16_t kNoDevice = -1;
  // The events the port asks for: the event character and line errors.
  static constexpr UINT kEventMask = EV_RXFLAG | EV_ERR;
  // The most one read takes.
  static constexpr std::int16_t kReadSize = 255;

  SerialPort(std::uint16_t portNumber, std::uint16_t baudRate, const char* parity, std::uint16_t dataBits,
             std::uint16_t stopBits, std::uint16_t receiveQueueSize, std::uint16_t transmitQueueSize);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device and configures it; notifications go to the window.
  std::int16_t Open(HWND window);
  // Reads and clears the driver's pending events.
  PortEvent PollEvents();
  // Takes up to 255 waiting bytes into ReceivedText.
  std::int16_t Read();
  const DynString& ReceivedText() const { return receivedText_; }
  std::int16_t Write(const char* text);
  std::int16_t Write(const DynString& text) { return Write(text.Text()); }
  // queue 0 transmit, 1 receive.
  std::int16_t Flush(std::int16_t queue);
  // Reads and clears the driver's error bits, shows a line error, flushes
  // both queues.
  std::int16_t CheckLineError();
  // lastResult, which becomes 0.
  std::int16_t TakeError();
  // The driver's close result (the control ignores it).
  std::int16_t Close();
  // The port's message for lastResult, when line errors are shown.
  void ShowLineError();

  // "COM" and the port number: COM1.
  DynString DeviceName() const;
  // The device definition text: COM1:1200,n,8,2.
  DynString SettingsText() const;

  void SetPortNumber(std::uint16_t number) { portNumber_ = number; }
  std::uint16_t PortNumber() const { return portNumber_; }
  void SetBaudRate(std::uint16_t rate) { baudRate_ = rate; }
  std::uint16_t BaudRate() const { return baudRate_; }
  void SetStopBits(std::uint16_t bits) { stopBits_ = bits; }
  std::uint16_t StopBits() const { return stopBits_; }
  void SetDataBits(std::uint16_t bits) { dataBits_ = bits; }
  std::uint16_t DataBits() const { return dataBits_; }
  void SetParity(const char* parity) { parity_.Assign(parity); }
  const DynString& Parity() const { return parity_; }
  void SetReceiveQueueSize(std::uint16_t size) { receiveQueueSize_ = size; }
  std::uint16_t ReceiveQueueSize() const { return receiveQueueSize_; }
  void ShowLineErrorsOn() { showLineErrors_ = 1; }
  void ShowLineErrorsOff() { showLineErrors_ = 0; }

  // For tests and diagnostics.
  std::int16_t DeviceId() const { return deviceId_; }
  std::int16_t LastResult() const { return lastResult_; }
  const DynString& TransmitText() const { return transmitText_; }
  const DCB& DeviceControlBlock() const { return deviceControlBlock_; }

 private:
  // The steps of Open, in order.
  std::int16_t OpenDevice();
  std::int16_t Configure();
  std::int16_t ReadState();
  std::int16_t ApplySettings();
  std::int16_t SetEventMask();
  std::int16_t EnableNotification(HWND window);

  std::uint16_t portNumber_;
  std::uint16_t baudRate_;
  std::uint16_t stopBits_;
  std::uint16_t dataBits_;
  DynString parity_;
  DynString receivedText_;
  DynString transmitText_;
  std::uint16_t receiveQueueSize_;
  std::uint16_t transmitQueueSize_;
  DCB deviceControlBlock_;
  std::int16_t deviceId_ = kNoDevice;
  std::int16_t lastResult_ = 0;
  std::uint16_t showLineErrors_ = 1;
  // How deep line-error checks run inside one another (a flush inside a
  // check that finds new errors checks again, but not without end).
  int lineCheckDepth_ = 0;
};
