// The reader on a virtual line, driven through the PC's communications
// driver on the virtual clock: replies arrive at 1200 bit/s after the
// command has, and the line faults reach the PC's port.
#include "sim/VirtualLineAttachment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/comm/Comm.h"
#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualReader.h"

namespace sim {
namespace {

using platform::EventLoop;
using platform::kMillisecond;
using platform::Micros;

// 11 bits a character at 1200 bit/s.
constexpr double kCharacterMicros = 11e6 / 1200;

class VirtualLineAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    Loop().UseVirtualClock({1996, 1, 5, 14, 30, 0, 0});
    ReaderSettings settings;
    settings.id = 300;
    reader = std::make_unique<SimulatedReader>(settings);
    attachment = std::make_unique<VirtualLineAttachment>(*reader);
    platform::AttachVirtualLine(1, attachment->Line());
    port = OpenComm("COM1", 512, 512);
    ASSERT_GE(port, 0);
    DCB dcb;
    ASSERT_EQ(BuildCommDCB("COM1:1200,n,8,2", &dcb), 0);
    dcb.Id = static_cast<BYTE>(port);
    ASSERT_EQ(SetCommState(&dcb), 0);
  }
  void TearDown() override {
    if (port >= 0) CloseComm(port);
    platform::AttachVirtualLine(1, nullptr);
    attachment.reset();
    platform::ResetPlatform();
  }
  static EventLoop& Loop() { return EventLoop::Current(); }

  // Writes the command with CR LF and runs the loop until a line feed has
  // arrived or `limit` has passed; returns what arrived.
  std::string Exchange(const std::string& command, Micros limit = 3000 * kMillisecond) {
    const std::string line = command + "\r\n";
    WriteComm(port, line.data(), static_cast<std::int16_t>(line.size()));
    std::string received;
    Loop().RunUntil(
        [&] {
          char buf[256];
          const int n = ReadComm(port, buf, sizeof buf);
          // After a hang-up reads fail with -1; otherwise a negative count
          // is the bytes read with a line error pending.
          if (n == -1 && attachment->Line()->IsHungUp()) return true;
          received.append(buf, static_cast<std::size_t>(std::abs(n)));
          return received.find('\n') != std::string::npos;
        },
        limit);
    return received;
  }

  std::unique_ptr<SimulatedReader> reader;
  std::unique_ptr<VirtualLineAttachment> attachment;
  std::int16_t port = -1;
};

TEST_F(VirtualLineAttachmentTest, ReplyArrivesAtTheLinesPace) {
  const Micros start = Loop().Now();
  EXPECT_EQ(Exchange("I 0000012C"), "*\r\n");
  // The reader answers at the CR, the 11th character, while the LF is still
  // on its way; then 3 characters back.
  EXPECT_NEAR(static_cast<double>(Loop().Now() - start), 14 * kCharacterMicros, 2.0);

  const Micros readStart = Loop().Now();
  EXPECT_EQ(Exchange("R 0845.05"), "R 0845.05:6001050E1E 92\r\n");
  EXPECT_NEAR(static_cast<double>(Loop().Now() - readStart), (10 + 25) * kCharacterMicros, 2.0);
  EXPECT_EQ(reader->Log().Commands(), (std::vector<std::string>{"I 0000012C", "R 0845.05"}));
}

TEST_F(VirtualLineAttachmentTest, LateReplyArrivesLater) {
  reader->Faults().Add(*Fault::Parse("late=500,on=G"));
  ASSERT_EQ(Exchange("I 00000000"), "*\r\n");
  const Micros start = Loop().Now();
  EXPECT_EQ(Exchange("G"), "*\r\n");
  EXPECT_NEAR(static_cast<double>(Loop().Now() - start), 500000 + 5 * kCharacterMicros, 2.0);
}

TEST_F(VirtualLineAttachmentTest, SilentReaderLeavesTheLineQuiet) {
  EXPECT_EQ(Exchange("R 0840.02", 2000 * kMillisecond), "") << "a locked reader answered";
  reader->Faults().Add(*Fault::Parse("silent,on=unlock"));
  EXPECT_EQ(Exchange("I 00000000", 2000 * kMillisecond), "");
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n") << "the fault hit only the first unlock";
}

TEST_F(VirtualLineAttachmentTest, LineErrorBitsReachThePort) {
  reader->Faults().Add(*Fault::Parse("errors=0x0008,on=unlock"));
  GetCommError(port, nullptr);
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n");
  EXPECT_EQ(GetCommError(port, nullptr) & CE_FRAME, CE_FRAME);
}

TEST_F(VirtualLineAttachmentTest, HangUpCutsTheLine) {
  reader->Faults().Add(*Fault::Parse("hangup,on=R"));
  ASSERT_EQ(Exchange("I 00000000"), "*\r\n");
  EXPECT_EQ(Exchange("R 0840.02", 1000 * kMillisecond), "");
  EXPECT_TRUE(attachment->Line()->IsHungUp());
  EXPECT_TRUE(reader->HasHungUp());
}

TEST_F(VirtualLineAttachmentTest, PortOpenAndCloseAreNoted) {
  CloseComm(port);
  port = -1;
  std::vector<std::string> notes;
  for (const auto& e : reader->Log().Entries()) {
    if (e.direction == Transcript::Direction::Note) notes.push_back(e.text);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"port opened", "port closed"}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(VirtualReaderTest, ServesAPortAndLeavesItCleanly) {
  platform::ResetPlatform();
  EventLoop::Current().UseVirtualClock({1996, 1, 5, 14, 30, 0, 0});
  std::int16_t port = -1;
  {
    VirtualReader wand(2, {.id = 300});
    ASSERT_EQ(wand.Load(RecordStore::Generate(3, 4, *wand.Model().Clock())).Error(), "");
    ASSERT_EQ(wand.AddFault("late=20,on=count-read").Error(), "");
    EXPECT_NE(wand.AddFault("late").Error(), "");
    port = OpenComm("COM2", 512, 512);
    ASSERT_GE(port, 0);
    DCB dcb;
    BuildCommDCB("COM2:1200,n,8,2", &dcb);
    dcb.Id = static_cast<BYTE>(port);
    SetCommState(&dcb);
    const std::string commands = "I 0000012C\r\nR 0840.02\r\n";
    WriteComm(port, commands.data(), static_cast<std::int16_t>(commands.size()));
    std::string received;
    EventLoop::Current().RunUntil(
        [&] {
          char buf[256];
          const int n = ReadComm(port, buf, sizeof buf);
          if (n > 0) received.append(buf, static_cast<std::size_t>(n));
          return received.size() >= 3 + 19;
        },
        2 * platform::kSecond);
    EXPECT_EQ(received, "*\r\nR 0840.02:0012 12\r\n");
  }
  // The reader went while the port was open: the port fails, it does not
  // reach a device that is gone.
  char buf[8];
  EXPECT_EQ(WriteComm(port, "G\r\n", 3), -1);
  EXPECT_EQ(ReadComm(port, buf, sizeof buf), -1);
  EventLoop::Current().RunFor(platform::kSecond);
  CloseComm(port);
  platform::ResetPlatform();
}

}  // namespace
}  // namespace sim
