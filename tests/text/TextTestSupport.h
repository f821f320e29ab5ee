// Shared fixture for the text tests: message boxes are captured, so a test
// can see every warning a string showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

class CapturedBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::ClearCapturedMessageBoxes();
  }
  void TearDown() override { platform::ClearCapturedMessageBoxes(); }

  // The texts of the boxes shown since the test began (or the last Forget).
  static std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const auto& box : platform::CapturedMessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  static void Forget() { platform::ClearCapturedMessageBoxes(); }
};
