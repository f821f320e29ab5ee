// COM1 on a virtual line to a recording device, on the virtual clock, with a
// window that records the port's notifications.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/comm/Comm.h"
#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/comm/VirtualLine.h"
#include "tests/platform/comm/NotifyWindow.h"

namespace serialtest {

// Records what arrives from the PC and when; answers a line feed with
// `reply`, when one is set.
class RecordingDevice : public platform::LineDevice {
 public:
  void OnReceive(std::uint8_t byte) override {
    received += static_cast<char>(byte);
    times.push_back(platform::EventLoop::Current().Now());
    if (byte == '\n' && line != nullptr && !reply.empty()) line->DeviceSend(reply);
  }
  void OnPortOpened() override { ++opened; }
  void OnPortClosed() override { ++closed; }

  platform::VirtualLine* line = nullptr;
  std::string reply;
  std::string received;
  std::vector<platform::Micros> times;
  int opened = 0;
  int closed = 0;
};

class VirtualLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 1, 12, 0, 0, 0});
    line = std::make_shared<platform::VirtualLine>(device, 1200);
    device.line = line.get();
    platform::AttachVirtualLine(1, line);
    window = std::make_unique<NotifyWindow>();
  }
  void TearDown() override {
    window.reset();
    platform::ResetPlatform();
  }

  platform::EventLoop& Loop() { return platform::EventLoop::Current(); }

  // Opens COM1 as the serial port does: 1200 8N2, NULs dropped, the line
  // feed as event character, EV_RXFLAG and EV_ERR, event notifications.
  std::int16_t OpenConfigured(UINT queueSize = 512, UINT baud = 1200) {
    const std::int16_t id = OpenComm("COM1", queueSize, queueSize);
    if (id < 0) return id;
    DCB dcb;
    GetCommState(id, &dcb);
    BuildCommDCB("COM1:1200,n,8,2", &dcb);
    dcb.BaudRate = baud;
    dcb.fNull = 1;
    dcb.fChEvt = 1;
    dcb.EvtChar = '\n';
    EXPECT_EQ(SetCommState(&dcb), 0);
    SetCommEventMask(id, EV_RXFLAG | EV_ERR);
    EnableCommNotification(id, window->Handle(), -1, -1);
    return id;
  }

  std::string ReadAll(std::int16_t id) {
    char buffer[600];
    const std::int16_t n = ReadComm(id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  RecordingDevice device;
  std::shared_ptr<platform::VirtualLine> line;
  std::unique_ptr<NotifyWindow> window;
};

}  // namespace serialtest
