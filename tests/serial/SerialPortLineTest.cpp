// The serial port as the session uses it, over a virtual line to a device
// that answers every line with "*": commands written a character a
// millisecond, the line feed's notification, poll, read and flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/OrvikControl.h"
#include "platform/loop/LocalTime.h"
#include "serial/SerialPort.h"
#include "tests/platform/comm/LineFixture.h"

namespace {

class SerialPortLineTest : public serialtest::VirtualLineTest {
 protected:
  void SetUp() override {
    VirtualLineTest::SetUp();
    device.reply = "*\r\n";
    ASSERT_EQ(port.Open(window->Handle()), 1);
  }
  void TearDown() override {
    port.Close();
    VirtualLineTest::TearDown();
  }

  // Sends the command as the session does; false when a write failed.
  bool Send(const std::string& command) {
    for (const char c : command) {
      platform::Pause(1);
      const char one[2] = {c, '\0'};
      if (port.Write(one) != 1) return false;
    }
    return true;
  }

  // Runs the loop until a notification whose poll gives EventChar.
  bool WaitForLine() {
    std::size_t seen = window->Received().size();
    bool eventChar = false;
    Loop().RunUntil(
        [&] {
          // Each notification is polled once, as the control's window does.
          for (; !eventChar && seen < window->Received().size(); ++seen) {
            if (window->Received()[seen].codes == CN_EVENT) eventChar = port.PollEvents() == PortEvent::EventChar;
          }
          return eventChar;
        },
        5 * platform::kSecond);
    return eventChar;
  }

  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : platform::CapturedMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  SerialPort port{1, 1200, "n", 8, 2, 512, 512};
};

TEST_F(SerialPortLineTest, ACommandAndItsReply) {
  ASSERT_TRUE(Send("G\r\n"));
  ASSERT_TRUE(WaitForLine());
  ASSERT_EQ(port.Read(), 1);
  EXPECT_STREQ(port.ReceivedText().Text(), "*\r\n");
  EXPECT_EQ(port.Flush(1), 1);
  EXPECT_EQ(device.received, "G\r\n");
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

TEST_F(SerialPortLineTest, AnOverflowWithTheReplyIsShownByTheFlushAfterTheRead) {
  // An overflow raises no EV_ERR: only the flush after the read finds it.
  line->RaiseErrorBits(CE_RXOVER, false);
  ASSERT_TRUE(Send("Z\r\n"));
  ASSERT_TRUE(WaitForLine());
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  ASSERT_EQ(port.Read(), 1);
  EXPECT_STREQ(port.ReceivedText().Text(), "*\r\n");
  EXPECT_EQ(port.Flush(1), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Buffer overflow"});
  EXPECT_EQ(port.TakeError(), 0);
}

TEST_F(SerialPortLineTest, AnOverrunInsideTheReplyIsCheckedAtOnceAndDropsWhatCameBefore) {
  // EV_ERR with the reply's first character: the window polls, the check
  // shows the error and flushes, and only the rest of the line is read.
  line->RaiseErrorBits(CE_OVERRUN, false);
  ASSERT_TRUE(Send("Z\r\n"));
  ASSERT_TRUE(WaitForLine());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Device I/O error"});
  ASSERT_EQ(port.Read(), 1);
  EXPECT_STREQ(port.ReceivedText().Text(), "\r\n");
}

TEST_F(SerialPortLineTest, ALineErrorAloneIsCheckedWhenPolled) {
  line->RaiseErrorBits(CE_RXOVER | CE_FRAME);
  Loop().RunFor(platform::kMillisecond);
  ASSERT_EQ(window->Received().size(), 1u);
  EXPECT_EQ(port.PollEvents(), PortEvent::LineError);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Buffer overflow"});
}

TEST_F(SerialPortLineTest, AfterAHangUpTheNextWriteFailsWithDeviceFault) {
  ASSERT_TRUE(Send("G\r\n"));
  ASSERT_TRUE(WaitForLine());
  line->HangUp();
  // The reply that had arrived is still read.
  ASSERT_EQ(port.Read(), 1);
  EXPECT_STREQ(port.ReceivedText().Text(), "*\r\n");
  EXPECT_FALSE(Send("G\r\n"));
  EXPECT_EQ(port.TakeError(), ERR_DEVICE_FAULT);
  EXPECT_EQ(port.Read(), 0);
  EXPECT_EQ(port.TakeError(), ERR_DEVICE_FAULT);
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  // A new open finds no device.
  port.Close();
  EXPECT_EQ(port.Open(window->Handle()), 0);
  EXPECT_EQ(port.TakeError(), ERR_DEVICE_UNAVAILABLE);
}

TEST_F(SerialPortLineTest, AHangUpIsAnErrorEventThatALineFeedPolledWithItDoesNotHide) {
  // The reply's line feed and the hang-up arrive before the window polls.
  ASSERT_TRUE(Send("G\r\n"));
  Loop().RunFor(100 * platform::kMillisecond);
  const std::size_t before = window->Received().size();
  line->HangUp();
  Loop().RunFor(platform::kMillisecond);
  ASSERT_EQ(window->Received().size(), before + 1) << "the hang-up notifies the window at once";
  EXPECT_EQ(port.PollEvents(), PortEvent::EventChar);
  ASSERT_EQ(port.Read(), 1);
  // The next poll still finds the device gone: the check sees no error bits
  // (so shows nothing), and its flushes fail with the device fault.
  EXPECT_EQ(port.PollEvents(), PortEvent::LineError);
  EXPECT_EQ(port.LastResult(), ERR_DEVICE_FAULT);
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  EXPECT_EQ(port.PollEvents(), PortEvent::LineError);
}

}  // namespace
