// The virtual line: 11 bits a character at the line's speed both ways, on
// the virtual clock; injected line errors, lost characters and hang-ups.
#include "platform/comm/VirtualLine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/comm/LineFixture.h"

namespace {

using platform::Micros;
using serialtest::VirtualLineTest;

// The end of character n (1-based) of a run at 1200 bit/s: n x 9166.67 us.
Micros CharacterEnd(Micros start, int n) { return start + (n * 11 * 1000000LL + 600) / 1200; }

TEST_F(VirtualLineTest, CharacterTimeIsElevenBits) {
  EXPECT_EQ(line->CharacterTime(), 9167);
  serialtest::RecordingDevice other;
  EXPECT_EQ(platform::VirtualLine(other, 9600).CharacterTime(), 1146);
  EXPECT_EQ(line->BitsPerSecond(), 1200u);
}

TEST_F(VirtualLineTest, ATenCharacterReplyArrivesTenCharacterTimesAfterItIsSent) {
  const std::int16_t id = OpenConfigured();
  Loop().RunFor(5 * platform::kMillisecond);
  const Micros sent = Loop().Now();
  line->DeviceSend("12345678\r\n");
  ASSERT_TRUE(window->WaitFor(1, platform::kSecond));
  EXPECT_EQ(window->Received()[0].at - sent, 91667);  // 10 x 9166.7 us
  EXPECT_EQ(ReadAll(id), "12345678\r\n");
}

TEST_F(VirtualLineTest, ACommandReachesTheDeviceAtTheLinePace) {
  const std::int16_t id = OpenConfigured();
  const Micros start = Loop().Now();
  // Written at once, far faster than the line: the queue holds the rest.
  const std::string command = "I 0000ABCD\r\n";
  ASSERT_EQ(WriteComm(id, command.data(), static_cast<std::int16_t>(command.size())), 12);
  COMSTAT status;
  GetCommError(id, &status);
  EXPECT_EQ(status.cbOutQue, 11);
  Loop().RunFor(platform::kSecond);
  ASSERT_EQ(device.received, command);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(device.times[static_cast<std::size_t>(i)], CharacterEnd(start, i + 1));
  EXPECT_EQ(device.times.back() - start, 110000);
}

TEST_F(VirtualLineTest, CharactersWrittenOneAMillisecondQueueBehindEachOther) {
  const std::int16_t id = OpenConfigured();
  const Micros start = Loop().Now();
  for (const char c : std::string("R 0840.02\r\n")) {
    Loop().Sleep(platform::kMillisecond);
    WriteComm(id, &c, 1);
    Loop().RunOnce(false);
  }
  Loop().RunFor(platform::kSecond);
  ASSERT_EQ(device.times.size(), 11u);
  // The first starts 1 ms in; the rest follow back to back.
  EXPECT_EQ(device.times.back(), CharacterEnd(start + platform::kMillisecond, 11));
}

TEST_F(VirtualLineTest, AReplyToALineFeedFollowsTheCommand) {
  const std::int16_t id = OpenConfigured();
  device.reply = "*\r\n";
  const Micros start = Loop().Now();
  WriteComm(id, "G\r\n", 3);
  ASSERT_TRUE(window->WaitFor(1, platform::kSecond));
  // Three characters out, three back.
  EXPECT_EQ(window->Received()[0].at - start, 2 * CharacterEnd(0, 3));
  EXPECT_EQ(ReadAll(id), "*\r\n");
}

TEST_F(VirtualLineTest, ErrorBitsAtOnceOrWithTheNextCharacter) {
  const std::int16_t id = OpenConfigured();
  line->RaiseErrorBits(CE_OVERRUN);
  Loop().RunFor(platform::kMillisecond);
  ASSERT_EQ(window->Received().size(), 1u);
  EXPECT_EQ(window->Received()[0].codes, CN_EVENT);
  EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG | EV_ERR), EV_ERR);
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, nullptr)), CE_OVERRUN);

  line->RaiseErrorBits(CE_FRAME, false);
  EXPECT_EQ(GetCommError(id, nullptr), 0);
  line->DeviceSend("ab\n");
  Loop().RunFor(9200);
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, nullptr)), CE_FRAME);
  Loop().RunFor(platform::kSecond);
  EXPECT_EQ(GetCommError(id, nullptr), 0);
  // The error's character and the line feed: each its own notification,
  // and each raised EV_ERR or EV_RXFLAG.
  EXPECT_EQ(window->Received().size(), 3u);
  EXPECT_EQ(ReadAll(id), "ab\n");

  // A queue overflow or a break is no line-status error: no EV_ERR.
  window->Clear();
  line->RaiseErrorBits(CE_RXOVER | CE_BREAK);
  Loop().RunFor(platform::kMillisecond);
  EXPECT_TRUE(window->Received().empty());
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, nullptr)), CE_RXOVER | CE_BREAK);
}

TEST_F(VirtualLineTest, LostCharactersTakeLineTimeButNeverArrive) {
  const std::int16_t id = OpenConfigured();
  line->LoseCharacters(2, CE_OVERRUN);
  const Micros start = Loop().Now();
  line->DeviceSend("0845.05:1\r\n");
  Loop().RunFor(platform::kSecond);
  ASSERT_FALSE(window->Received().empty());
  EXPECT_EQ(window->Received().back().at, CharacterEnd(start, 11));
  EXPECT_EQ(ReadAll(id), "45.05:1\r\n");
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, nullptr)), CE_OVERRUN);
}

TEST_F(VirtualLineTest, AWrongSpeedGarblesBothWays) {
  const std::int16_t id = OpenConfigured(512, 9600);
  WriteComm(id, "G\r\n", 3);
  line->DeviceSend("*\r\n");
  Loop().RunFor(platform::kSecond);
  EXPECT_TRUE(device.received.empty());
  EXPECT_EQ(ReadAll(id), "");
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, nullptr)), CE_FRAME);
}

TEST_F(VirtualLineTest, WhatIsOnTheLineWhenThePortClosesIsGone) {
  std::int16_t id = OpenConfigured();
  line->DeviceSend("abc\r\n");
  WriteComm(id, "xyz", 3);
  CloseComm(id);
  EXPECT_FALSE(line->IsPortOpen());
  EXPECT_EQ(device.closed, 1);
  // Sent to nobody: dropped.
  line->DeviceSend("lost\n");
  Loop().RunFor(platform::kSecond);
  EXPECT_TRUE(device.received.empty());
  id = OpenConfigured();
  EXPECT_TRUE(line->IsPortOpen());
  Loop().RunFor(platform::kSecond);
  EXPECT_EQ(ReadAll(id), "");
  EXPECT_TRUE(window->Received().empty());
}

TEST_F(VirtualLineTest, AHangUpFailsReadsAndWritesAndLaterOpens) {
  const std::int16_t id = OpenConfigured();
  line->DeviceSend("ok\r\n");
  Loop().RunFor(platform::kSecond);
  line->DeviceSend("never\r\n");
  line->HangUp();
  EXPECT_TRUE(line->IsHungUp());
  EXPECT_FALSE(line->IsPortOpen());
  // What arrived before the hang-up is still read; then reads fail.
  EXPECT_EQ(ReadAll(id), "ok\r\n");
  char buffer[8];
  EXPECT_EQ(ReadComm(id, buffer, 8), -1);
  EXPECT_EQ(WriteComm(id, "G", 1), -1);
  EXPECT_LT(FlushComm(id, 1), 0);
  DCB dcb;
  GetCommState(id, &dcb);
  EXPECT_LT(SetCommState(&dcb), 0);
  Loop().RunFor(platform::kSecond);
  EXPECT_EQ(device.closed, 0);  // the line was cut, the port not closed
  EXPECT_EQ(CloseComm(id), 0);
  EXPECT_EQ(OpenComm("COM1", 64, 64), IE_HARDWARE);
}

}  // namespace
