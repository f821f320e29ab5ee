// The driver's generic part: names, device definitions, settings, queues,
// the event word, error bits and notifications (over a virtual line).
#include <gtest/gtest.h>

#include <string>

#include "platform/comm/Comm.h"
#include "tests/platform/comm/LineFixture.h"

namespace {

using serialtest::VirtualLineTest;

// Checks the return codes of the comm calls, the settings they keep and the bytes that reach
// either end of the line. Apart from the parsing of device definitions, the tests run on a fixture
// that joins COM1 to a recording device over a virtual line, so the loop has to run before bytes
// arrive or notifications are posted. Traffic goes from DeviceSend to ReadComm one way, and from
// WriteComm to device.received the other. Reading the error bits or the event word clears what was
// read, so the order of the checks matters.
TEST(BuildCommDCB, ParsesDeviceDefinitions) {
  struct Case {
    const char* text;
    std::int16_t result;
    // Counted from zero, unlike the names: COM3 in the text gives 2.
    BYTE id;
    UINT baud;
    BYTE parity;
    BYTE bytes;
    BYTE stop;
  };
  const Case cases[] = {
      {"COM1:1200,n,8,2", 0, 0, 1200, NOPARITY, 8, TWOSTOPBITS},
      {"COM3:9600,e,7,1", 0, 2, 9600, EVENPARITY, 7, ONESTOPBIT},
      {"com4:300,O,5,1.5", 0, 3, 300, ODDPARITY, 5, ONE5STOPBITS},
      {"COM2: 19200, m, 6, 1", 0, 1, 19200, MARKPARITY, 6, ONESTOPBIT},
      {"COM2:65535,s,8,2", 0, 1, 65535, SPACEPARITY, 8, TWOSTOPBITS},
      // Malformed: each leaves the block as it was.
      {"", -1, 0, 0, 0, 0, 0},
      {"COM1", -1, 0, 0, 0, 0, 0},                 // no settings
      {"COM1:", -1, 0, 0, 0, 0, 0},
      {"COM5:1200,n,8,2", -1, 0, 0, 0, 0, 0},      // no such port
      {"LPT1:1200,n,8,2", -1, 0, 0, 0, 0, 0},
      {"COM1:1200,n,8", -1, 0, 0, 0, 0, 0},        // a field short
      {"COM1:1200,n,8,2,x", -1, 0, 0, 0, 0, 0},    // a field too many
      {"COM1:0,n,8,2", -1, 0, 0, 0, 0, 0},         // no speed
      {"COM1:65536,n,8,2", -1, 0, 0, 0, 0, 0},     // beyond 16 bits
      {"COM1:12a0,n,8,2", -1, 0, 0, 0, 0, 0},
      {"COM1:1200,x,8,2", -1, 0, 0, 0, 0, 0},      // no such parity
      {"COM1:1200,no,8,2", -1, 0, 0, 0, 0, 0},
      {"COM1:1200,n,4,2", -1, 0, 0, 0, 0, 0},      // data bits 5-8
      {"COM1:1200,n,9,2", -1, 0, 0, 0, 0, 0},
      {"COM1:1200,n,8,3", -1, 0, 0, 0, 0, 0},      // stop bits 1, 1.5, 2
      {"COM1:1200,n,8,", -1, 0, 0, 0, 0, 0},
      {"COM1;1200,n,8,2", -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh block for each case, because the malformed rows expect zeros. A text refused at its
    // last field must not leave the earlier ones behind: "COM1:1200,n,8,3" still has to give a
    // BaudRate of 0, not 1200.
    DCB dcb;
    dcb.XonLim = 33;
    EXPECT_EQ(BuildCommDCB(c.text, &dcb), c.result);
    EXPECT_EQ(dcb.Id, c.id);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.ByteSize, c.bytes);
    EXPECT_EQ(dcb.StopBits, c.stop);
    EXPECT_EQ(dcb.XonLim, 33);  // fields the text does not name are kept
  }
  DCB dcb;
  EXPECT_EQ(BuildCommDCB(nullptr, &dcb), -1);
  EXPECT_EQ(BuildCommDCB("COM1:1200,n,8,2", nullptr), -1);
}

TEST_F(VirtualLineTest, DeviceNames) {
  struct Case {
    const char* name;
    std::int16_t result;
  };
  const Case cases[] = {
      {"COM1", 0},
      {"com1", 0},
      {"COM1:", 0},
      {"COM2", IE_HARDWARE},  // COM2 is a path that does not exist here
      {"COM3", IE_HARDWARE},  // COM3 was set to no device: not back to /dev/ttyS2
      {"COM0", IE_BADID},
      {"COM5", IE_BADID},
      {"COM", IE_BADID},
      {"COM11", IE_BADID},
      {"LPT1", IE_BADID},
      {"", IE_BADID},
  };
  // The path calls count ports from 1, as the names do, while OpenComm returns identifiers from 0.
  platform::SetCommDevicePath(2, "/nonexistent/serial-test-device");
  platform::SetCommDevicePath(3, "");
  EXPECT_EQ(platform::CommDevicePath(3), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int16_t id = OpenComm(c.name, 64, 64);
    EXPECT_EQ(id, c.result);
    // A port left open would spoil the next row: the first three all name COM1, and the second
    // would get IE_OPEN.
    if (id >= 0) {
      EXPECT_EQ(CloseComm(id), 0);
    }
  }
  EXPECT_EQ(OpenComm(nullptr, 64, 64), IE_BADID);
}

TEST_F(VirtualLineTest, APortOpensOnce) {
  const std::int16_t id = OpenComm("COM1", 64, 64);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(OpenComm("COM1", 64, 64), IE_OPEN);
  // The refused second open never reached the device.
  EXPECT_EQ(device.opened, 1);
  EXPECT_EQ(CloseComm(id), 0);
  EXPECT_EQ(device.closed, 1);
  EXPECT_EQ(CloseComm(id), IE_BADID);
  // Left open on purpose: the check on COM2 below needs COM1 to be holding the line.
  EXPECT_EQ(OpenComm("COM1", 64, 64), 0);
  // A second port cannot share the line.
  platform::AttachVirtualLine(2, line);
  EXPECT_EQ(OpenComm("COM2", 64, 64), IE_OPEN);
}

TEST_F(VirtualLineTest, CallsOnADeviceThatIsNotOpen) {
  DCB dcb;
  char buffer[4];
  EXPECT_EQ(GetCommState(2, &dcb), IE_BADID);
  // SetCommState finds its port in the block, not in an argument, so the identifier is put there
  // by hand.
  dcb.Id = 2;
  EXPECT_EQ(SetCommState(&dcb), IE_NOPEN);
  EXPECT_LT(FlushComm(2, 0), 0);
  EXPECT_EQ(static_cast<UINT>(GetCommError(2, nullptr)), CE_MODE);
  EXPECT_EQ(SetCommEventMask(2, EV_RXFLAG), nullptr);
  EXPECT_EQ(GetCommEventMask(2, EV_RXFLAG), 0);
  EXPECT_EQ(EnableCommNotification(2, window->Handle(), -1, -1), 0);
  EXPECT_LT(ReadComm(2, buffer, 4), 0);
  EXPECT_LT(WriteComm(2, "x", 1), 0);
  EXPECT_LT(CloseComm(-1), 0);
}

TEST_F(VirtualLineTest, SettingsAreCheckedAndKept) {
  const std::int16_t id = OpenComm("COM1", 64, 64);
  ASSERT_EQ(id, 0);
  DCB dcb;
  ASSERT_EQ(GetCommState(id, &dcb), 0);
  EXPECT_EQ(dcb.Id, 0);
  EXPECT_EQ(dcb.BaudRate, 9600);  // the default until the program sets its own
  EXPECT_EQ(dcb.ByteSize, 8);

  struct Case {
    // Each row spoils one field of an otherwise valid block, so the code returned can only belong
    // to that field.
    void (*change)(DCB&);
    std::int16_t result;
  };
  const Case cases[] = {
      {[](DCB& d) { d.BaudRate = 0; }, IE_BAUDRATE},
      {[](DCB& d) { d.ByteSize = 4; }, IE_BYTESIZE},
      {[](DCB& d) { d.ByteSize = 9; }, IE_BYTESIZE},
      {[](DCB& d) { d.Parity = 5; }, IE_DEFAULT},
      {[](DCB& d) { d.StopBits = 3; }, IE_DEFAULT},
  };
  for (const Case& c : cases) {
    // Works on a copy, so no bad value carries over to the next row and dcb stays valid for the
    // accepted change below.
    DCB bad = dcb;
    c.change(bad);
    EXPECT_EQ(SetCommState(&bad), c.result);
  }
  DCB check;
  GetCommState(id, &check);
  EXPECT_EQ(check.BaudRate, 9600);  // refused settings change nothing

  // This only fills the block; the port keeps 9600 until SetCommState hands the block over.
  BuildCommDCB("COM1:1200,n,8,2", &dcb);
  dcb.EvtChar = '\n';
  ASSERT_EQ(SetCommState(&dcb), 0);
  GetCommState(id, &check);
  EXPECT_EQ(check.BaudRate, 1200);
  EXPECT_EQ(check.StopBits, TWOSTOPBITS);
  EXPECT_EQ(check.EvtChar, '\n');
}

TEST_F(VirtualLineTest, NulBytesAreDroppedOnlyWhenAskedTo) {
  const std::int16_t id = OpenConfigured();
  // The length is given because a string built from the bare literal would end at its first NUL.
  // Seven bytes are sent, three of them NULs, and four are read back.
  line->DeviceSend(std::string("A\0B\0\0C\n", 7));
  ASSERT_TRUE(window->WaitFor(1, platform::kSecond));
  EXPECT_EQ(ReadAll(id), "ABC\n");

  DCB dcb;
  // Starts from the current settings so that only fNull changes; the line feed must stay the event
  // character or the wait below would run out.
  GetCommState(id, &dcb);
  dcb.fNull = 0;
  SetCommState(&dcb);
  line->DeviceSend(std::string("A\0\n", 3));
  // The log was not cleared, so the count is a total: one notification from the first line and one
  // from this.
  ASSERT_TRUE(window->WaitFor(2, platform::kSecond));
  EXPECT_EQ(ReadAll(id), std::string("A\0\n", 3));
}

TEST_F(VirtualLineTest, TheEventCharacterRaisesOneNotificationALine) {
  const std::int16_t id = OpenConfigured();
  line->DeviceSend("R 0840.02:0123 12\r\n*\r\n");
  // The 22 characters take about 9.17 ms each, some 202 ms together, so a second covers them and
  // would also show a surplus notification.
  Loop().RunFor(platform::kSecond);
  ASSERT_EQ(window->Received().size(), 2u);
  for (const auto& n : window->Received()) {
    EXPECT_EQ(n.device, static_cast<WPARAM>(id));
    EXPECT_EQ(n.codes, CN_EVENT);
  }
  // Two line feeds set the same single bit: the event word tells that something happened, not how
  // often. Reading clears the bits asked for, hence the 0 on the next call.
  EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG | EV_ERR), EV_RXFLAG);
  EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG | EV_ERR), 0);
  EXPECT_EQ(ReadAll(id), "R 0840.02:0123 12\r\n*\r\n");

  // Events outside the mask are neither recorded nor notified.
  SetCommEventMask(id, EV_ERR);
  window->Clear();
  line->DeviceSend("*\r\n");
  Loop().RunFor(platform::kSecond);
  EXPECT_TRUE(window->Received().empty());
  // With -1 every bit is asked for, so an event recorded in spite of the mask would show.
  EXPECT_EQ(GetCommEventMask(id, -1), 0);

  // Without a window nothing is posted.
  SetCommEventMask(id, EV_RXFLAG);
  // A window handle of 0 stops the messages only; the event is still recorded, as the last check
  // shows.
  EnableCommNotification(id, 0, -1, -1);
  line->DeviceSend("*\r\n");
  Loop().RunFor(platform::kSecond);
  EXPECT_TRUE(window->Received().empty());
  EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG), EV_RXFLAG);
}

TEST_F(VirtualLineTest, ReceiveAndTransmitLevelNotifications) {
  const std::int16_t id = OpenConfigured();
  // An empty mask keeps CN_EVENT out, so the log holds level notifications alone.
  SetCommEventMask(id, 0);
  EnableCommNotification(id, window->Handle(), 4, 2);
  line->DeviceSend("abcdef");
  Loop().RunFor(platform::kSecond);
  // Once, when the fourth byte arrives.
  ASSERT_EQ(window->Received().size(), 1u);
  EXPECT_EQ(window->Received()[0].codes, CN_RECEIVE);
  window->Clear();
  // The first character goes straight onto the line and leaves four queued, above the level of 2.
  // The queue then drains past that level once, which gives one CN_TRANSMIT.
  WriteComm(id, "12345", 5);
  Loop().RunFor(platform::kSecond);
  ASSERT_EQ(window->Received().size(), 1u);
  EXPECT_EQ(window->Received()[0].codes, CN_TRANSMIT);
}

TEST_F(VirtualLineTest, AFullReceiveQueueLosesTheRestAndSaysSo) {
  const std::int16_t id = OpenConfigured(8);
  // Eleven characters for a queue of eight: the 8, the 9 and the line feed find no room. A
  // notification still comes, although the line feed itself is lost.
  line->DeviceSend("0123456789\n");
  ASSERT_TRUE(window->WaitFor(1, platform::kSecond));
  // Queue 0 is the transmit queue, so the received bytes survive this flush and can be read next.
  EXPECT_EQ(FlushComm(id, 0), 1);  // positive: an error is pending
  EXPECT_EQ(ReadAll(id), "01234567");
  COMSTAT status;
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, &status)), CE_RXOVER);
  EXPECT_EQ(status.cbInQue, 0);
  // The call before has cleared the error, which is also why the flush below returns 0 and no
  // longer 1.
  EXPECT_EQ(GetCommError(id, nullptr), 0);
  EXPECT_EQ(FlushComm(id, 1), 0);
}

TEST_F(VirtualLineTest, AFullTransmitQueueTakesWhatFits) {
  const std::int16_t id = OpenConfigured(4);
  // Four fit; the first of them goes onto the line at once.
  EXPECT_EQ(WriteComm(id, "abcdefg", 7), -4);
  COMSTAT status;
  EXPECT_EQ(static_cast<UINT>(GetCommError(id, &status)), CE_TXFULL);
  // Of the four taken, "a" is already on the line and no longer counts as queued.
  EXPECT_EQ(status.cbOutQue, 3);
  // Three of the four places are in use, so "h" fills the queue and "i" is dropped.
  EXPECT_EQ(WriteComm(id, "hi", 2), -1);  // one of two fitted
  // The result is -1 here as well, so it cannot tell one character taken from none.
  EXPECT_EQ(WriteComm(id, "j", 1), -1);   // none fitted
  Loop().RunFor(platform::kSecond);
  EXPECT_EQ(device.received, "abcdh");
  EXPECT_EQ(WriteComm(id, "", 0), 0);
  EXPECT_LT(WriteComm(id, "x", -1), 0);
}

TEST_F(VirtualLineTest, FlushingTheTransmitQueueKeepsOnlyTheCharacterOnTheLine) {
  const std::int16_t id = OpenConfigured();
  ASSERT_EQ(WriteComm(id, "ABCDEF", 6), 6);
  // By now "A" has left the queue for the line, so the flush discards only "BCDEF".
  EXPECT_EQ(FlushComm(id, 0), 0);
  Loop().RunFor(platform::kSecond);
  EXPECT_EQ(device.received, "A");
  EXPECT_EQ(FlushComm(id, 2), IE_DEFAULT);  // no such queue
}

TEST_F(VirtualLineTest, ReadsNeverTakeMoreThanAsked) {
  const std::int16_t id = OpenConfigured();
  line->DeviceSend("abcdefgh\n");
  ASSERT_TRUE(window->WaitFor(1, platform::kSecond));
  char buffer[16] = {};
  EXPECT_EQ(ReadComm(id, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(ReadComm(id, buffer, 0), 0);
  // A negative count reads nothing and is no error.
  EXPECT_EQ(ReadComm(id, buffer, -5), 0);
  // Nine characters came and three were taken, so asking for 16 returns the remaining six without
  // waiting for more.
  EXPECT_EQ(ReadComm(id, buffer, 16), 6);
  EXPECT_EQ(ReadComm(id, buffer, 16), 0);
}

}  // namespace
