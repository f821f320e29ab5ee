// A control window of class "Orvik" on a form, its COM1 on a virtual line to
// a simulated reader, on the virtual clock, with the system font fixed at
// 16 pixels high and 7 wide:
//
//   Set(kStart, 2);          // the property value, as the control procedure sends it
//   ASSERT_TRUE(RunToEnd()); // until ComEnd
//
// The form stands in for the host: it records every notification of the
// control window with the values of its event, runs the test's handler,
// then clears the values as the host's event delivery does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"
#include "engine/ReaderSession.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"

namespace windowtest {

struct Event {
  std::uint16_t code = 0;
  std::string record;
  std::int16_t type = 0;
  std::int16_t error = 0;
};

class WindowFixture : public ::testing::Test {
 public:
  WindowFixture();
  ~WindowFixture() override;

  ControlInstance& Control() { return *ControlInstanceOf(control); }
  ReaderSession& Session() { return *Control().session; }
  platform::EventLoop& Loop() { return platform::EventLoop::Current(); }

  LRESULT Set(WPARAM index, LPARAM value) { return SendMessage(control, WM_ORVIK_PROPERTY, index, value); }
  // Runs until ComEnd arrives, or `limit` of virtual time has passed.
  bool RunToEnd(platform::Micros limit = 600 * platform::kSecond);
  // Runs until the session is in `state`.
  bool RunUntilState(std::uint16_t state, platform::Micros limit = 600 * platform::kSecond);
  std::vector<std::uint16_t> Codes() const;
  std::vector<std::string> Commands() const { return reader.Log().Commands(); }
  // Paints what is invalid now.
  void Paint() { UpdateWindow(control); }

  sim::SimulatedReader reader;
  std::unique_ptr<sim::VirtualLineAttachment> attachment;
  HWND form = 0;
  HWND control = 0;
  std::vector<Event> events;
  std::function<void(const Event&)> onEvent;

 private:
  static LRESULT FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static WindowFixture* current_;
};

// Registers the window class "Orvik" as the library does when it loads.
void RegisterOrvikClass();

}  // namespace windowtest
