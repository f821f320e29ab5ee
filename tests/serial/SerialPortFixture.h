// A serial port on COM1 (the session's settings) over a scripted driver, with
// message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/comm/ScriptedComm.h"
#include "serial/SerialPort.h"

namespace serialtest {

class ScriptedPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    script = std::make_shared<platform::ScriptedComm>();
    platform::AttachScriptedComm(1, script);
  }
  void TearDown() override {
    port.reset();
    platform::ResetPlatform();
  }

  // Opens the port and forgets the calls of the open.
  void OpenPort() {
    ASSERT_EQ(port->Open(0), 1);
    script->ClearCalls();
  }

  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : platform::CapturedMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  std::shared_ptr<platform::ScriptedComm> script;
  std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>(1, 1200, "n", 8, 2, 512, 512);
};

}  // namespace serialtest
