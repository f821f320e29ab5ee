// The serial port on a real pseudo-terminal, in real time: COM1 points at
// the pty's slave side, the test plays the reader on the master side.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "control/OrvikControl.h"
#include "platform/comm/DeviceTable.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/loop/EventLoop.h"
#include "serial/ErrorMessages.h"
#include "serial/SerialPort.h"
#include "tests/platform/comm/NotifyWindow.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace {

using platform::kMillisecond;
using platform::kSecond;

// Each test starts with a closed port object, a window to receive notifications and COM1 mapped to
// a fresh pty. The tests open the port themselves, so they can change the device path first.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    ASSERT_FALSE(pty.Path().empty());
    master = pty.Master();
    slavePath = pty.Path();
    platform::SetCommDevicePath(1, slavePath);
    window = std::make_unique<serialtest::NotifyWindow>();
  }

  // The port goes first, so that it lets go of its device while the window it was opened with and
  // the master side still exist.
  void TearDown() override {
    port.reset();
    window.reset();
    CloseMaster();
    platform::ResetPlatform();
  }

  // The pty object owns the descriptor and master is just a copy of its number, so it is set to -1
  // here to keep a closed, possibly reused number from being read or written.
  void CloseMaster() {
    pty.Close();
    master = -1;
  }

  // The whole string must go in one write. The master is non-blocking, so a full pty shows as a
  // short or failed write and fails the test instead of hanging it.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the master side receives within the limit, until `want` bytes came.
  std::string Receive(std::size_t want, int limitMs = 2000) {
    std::string got;
    // The limit starts anew at each poll, so it bounds the silence before the next chunk, not the
    // total time. The result can be longer than asked for, since a read takes up to 256 bytes; a
    // timeout, end or error returns what came so far.
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, limitMs) != 1) break;
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  static std::unique_ptr<SerialPort> NewPort(std::uint16_t number = 1) {
    return std::make_unique<SerialPort>(number, 1200, "n", 8, 2, 512, 512);
  }

  // Non-blocking, so that a loop draining the master ends with a failed read once nothing is left,
  // instead of waiting for more.
  PseudoTerminal pty{O_NONBLOCK};
  int master = -1;
  std::string slavePath;
  std::unique_ptr<serialtest::NotifyWindow> window;
  // Built before SetUp maps the device path, which works because constructing a port opens
  // nothing.
  std::unique_ptr<SerialPort> port = NewPort();
};

TEST_F(PtyTest, ThePtyIsSetTo1200EightDataBitsTwoStopBitsNoParityRaw) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  // The master side reads the slave's settings.
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B1200);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);

  // stty shows the same (root alone gets past the exclusive open).
  if (geteuid() == 0 && access("/bin/stty", X_OK) == 0) {
    clitest::ChildProgram stty({"/bin/stty", "-F", slavePath, "-a"}, {.err = clitest::ChildOutput::Null()});
    ASSERT_TRUE(stty.Started()) << stty.Err();
    ASSERT_TRUE(stty.Finish(10000));
    std::string text = stty.Out();
    // Line ends and semicolons become spaces, and a space is put at both ends, so each setting can
    // be sought as a whole word. Without this a search for "cstopb" would also be met by
    // "-cstopb", which means the opposite.
    for (char& c : text) {
      if (c == '\n' || c == ';') c = ' ';
    }
    text = " " + text + " ";
    for (const char* word : {"speed 1200 baud", "cs8", "cstopb", "-parenb", "-icanon", "-echo", "-opost", "-ixon",
                             "-crtscts"}) {
      EXPECT_NE(text.find(std::string(" ") + word + " "), std::string::npos) << word << " in\n" << text;
    }
  }
}

TEST_F(PtyTest, ASpeedTheDeviceCannotTakeIsRefusedAndChangesNothing) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  const std::int16_t id = port->DeviceId();
  DCB opened;
  ASSERT_EQ(GetCommState(id, &opened), 0);
  ASSERT_EQ(opened.BaudRate, 1200);
  struct Case {
    UINT baud;
    std::int16_t result;
    speed_t shown;  // what the pty reports afterwards
  };
  // The order of the rows matters: the refused speeds expect 1200 to remain, so they must come
  // before the row that really switches the line to 9600.
  const Case cases[] = {
      {1234, IE_BAUDRATE, B1200},    // no such line speed
      {14400, IE_BAUDRATE, B1200},   // a driver speed without a termios code
      {56000, IE_BAUDRATE, B1200},
      {9600, 0, B9600},              // a speed the device takes
      {1200, 0, B1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // Starts from the state read after the open, so the speed is the one field that differs from
    // it in each row.
    DCB dcb = opened;
    dcb.BaudRate = c.baud;
    EXPECT_EQ(SetCommState(&dcb), c.result);
    DCB now;
    ASSERT_EQ(GetCommState(id, &now), 0);
    EXPECT_EQ(now.BaudRate, c.result == 0 ? c.baud : 1200u);
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.shown);
    EXPECT_TRUE(t.c_cflag & CSTOPB);  // a refused speed leaves the frame as it was
  }
}

TEST_F(PtyTest, ALineEndingInALineFeedIsOneNotificationAndOneRead) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  Send("R 0845.05:9506011200 3E\r\n");
  ASSERT_TRUE(window->WaitFor(1, 2 * kSecond));
  // The extra 50 ms give a second, unwanted notification time to arrive before the count is
  // checked.
  platform::EventLoop::Current().RunFor(50 * kMillisecond);
  ASSERT_EQ(window->Received().size(), 1u);
  EXPECT_EQ(window->Received()[0].codes, CN_EVENT);
  EXPECT_EQ(window->Received()[0].device, static_cast<WPARAM>(port->DeviceId()));
  EXPECT_EQ(port->PollEvents(), PortEvent::EventChar);
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "R 0845.05:9506011200 3E\r\n");
  EXPECT_EQ(port->PollEvents(), PortEvent::None);
  // A line without its line feed wakes nobody.
  Send("R 0800");
  platform::EventLoop::Current().RunFor(50 * kMillisecond);
  EXPECT_EQ(window->Received().size(), 1u);
}

TEST_F(PtyTest, NulBytesAreDropped) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  // The explicit length is needed because a string built from the bare literal would end at its
  // first NUL and be empty.
  Send(std::string("\0*\0\0\r\n", 6));
  ASSERT_TRUE(window->WaitFor(1, 2 * kSecond));
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "*\r\n");
  // A successful read leaves its byte count as the result: six bytes sent less three NULs gives 3.
  EXPECT_EQ(port->TakeError(), 3);
}

TEST_F(PtyTest, WritesReachTheOtherEndUnchanged) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  // One character per call, each passed as its own NUL-terminated string. The text has 12
  // characters, counting the carriage return and line feed, which is the number awaited from the
  // master.
  for (const char c : std::string("I 0000ABCD\r\n")) {
    const char one[2] = {c, '\0'};
    ASSERT_EQ(port->Write(one), 1);
  }
  // Raw output: no carriage return added before the line feed.
  EXPECT_EQ(Receive(12), "I 0000ABCD\r\n");
}

TEST_F(PtyTest, WhatTheDeviceCannotTakeYetGoesWhenItCan) {
  // More than the pty buffers: the rest waits in the transmit queue and goes
  // as the other end reads.
  const std::int16_t id = OpenComm("COM1", 512, 40000);
  // The transmit queue of 40000 has room for all 32000 bytes, so both writes below are accepted in
  // full however little the pty takes at first.
  ASSERT_EQ(id, 0);
  std::string data;
  // A period of 23 shares no factor with the usual power-of-two buffer sizes, so a lost or
  // repeated block shifts the letters. The second write starts at offset 16000, where 16000 % 23 =
  // 15 gives 'p', so swapped halves would show too.
  for (int i = 0; i < 32000; ++i) data += static_cast<char>('a' + i % 23);
  ASSERT_EQ(WriteComm(id, data.data(), 16000), 16000);
  ASSERT_EQ(WriteComm(id, data.data() + 16000, 16000), 16000);
  COMSTAT status;
  GetCommError(id, &status);
  // Proves that the pty did fill up; otherwise the rest of the test would pass without the queue
  // ever having held anything back.
  EXPECT_GT(status.cbOutQue, 0);
  std::string got;
  // The master is drained inside the loop's own condition, because the queued bytes move on only
  // while the loop runs and the other end makes room.
  platform::EventLoop::Current().RunUntil(
      [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(master, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= data.size();
      },
      5 * kSecond);
  EXPECT_EQ(got, data);
  GetCommError(id, &status);
  EXPECT_EQ(status.cbOutQue, 0);
  // This device was opened directly and not through the fixture's port, so TearDown would not
  // close it.
  CloseComm(id);
}

TEST_F(PtyTest, FlushingTheReceiveQueueDropsWhatWaits) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  Send("stale");
  // Lets the bytes reach the driver before the flush; flushed too early, they would come in
  // afterwards and stand before the "*".
  platform::EventLoop::Current().RunFor(50 * kMillisecond);
  ASSERT_EQ(port->Flush(1), 1);
  Send("*\r\n");
  ASSERT_TRUE(window->WaitFor(1, 2 * kSecond));
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "*\r\n");
}

TEST_F(PtyTest, ASecondOpenOfTheSameDeviceIsRefused) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  // The same port again, and another port on the same device.
  auto same = NewPort(1);
  EXPECT_EQ(same->Open(window->Handle()), 0);
  // Kept in a variable because taking the error also resets it, and two checks need it.
  const std::int16_t code = same->TakeError();
  EXPECT_EQ(code, ERR_PORT_OPEN);
  EXPECT_STREQ(SessionErrorText(code), "COM ERROR! Comm port already opened");
  // A second port number on the same path shows that the refusal goes by the device, not by the
  // number.
  platform::SetCommDevicePath(2, slavePath);
  auto other = NewPort(2);
  EXPECT_EQ(other->Open(window->Handle()), 0);
  EXPECT_EQ(other->TakeError(), ERR_PORT_OPEN);
  EXPECT_EQ(other->DeviceId(), SerialPort::kNoDevice);

  // The device is held exclusively; root may open it anyway, others not.
  const int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    int exclusive = 0;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    close(probe);
  } else {
    EXPECT_EQ(errno, EBUSY);
  }

  // Once closed, the device is free again, and no longer exclusive.
  port->Close();
  const int after = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(after, 0);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int exclusive = 1;
  ASSERT_EQ(ioctl(after, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  close(after);
  // The port refused earlier can be opened now without being rebuilt.
  EXPECT_EQ(other->Open(window->Handle()), 1);
}

TEST_F(PtyTest, AMissingDeviceIsUnavailable) {
  struct Case {
    const char* what;
    std::string path;
  };
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string plainFile = dir.Write("not-a-tty", "");
  const Case cases[] = {
      {"no such path", dir.File("ttyUSB9")},
      {"a directory", dir.Path()},
      {"a plain file", plainFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same closed port is tried with each path, so the path must be looked up at every open,
    // and a failed open must leave the port fit for another try.
    platform::SetCommDevicePath(1, c.path);
    EXPECT_EQ(port->Open(window->Handle()), 0);
    EXPECT_EQ(port->TakeError(), ERR_DEVICE_UNAVAILABLE);
    EXPECT_EQ(port->DeviceId(), SerialPort::kNoDevice);
  }
}

// A port named by a link, as /dev/serial/by-id names a USB adapter.
TEST_F(PtyTest, APortNamedByALinkOpensTheDeviceBehindIt) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string link = dir.File("usb-Orvik_Cradle-if00-port0");
  const std::string dangling = dir.File("usb-gone-if00-port0");
  ASSERT_EQ(symlink(slavePath.c_str(), link.c_str()), 0);
  // The link is created although its target does not exist, so the failure can show only when the
  // port is opened.
  ASSERT_EQ(symlink(dir.File("ttyUSB7").c_str(), dangling.c_str()), 0);

  platform::SetCommDevicePath(1, dangling);
  EXPECT_EQ(port->Open(window->Handle()), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_UNAVAILABLE);

  platform::SetCommDevicePath(1, link);
  ASSERT_EQ(port->Open(window->Handle()), 1);
  Send("*\r\n");
  ASSERT_TRUE(window->WaitFor(1, 2 * kSecond));
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "*\r\n");
  // The link and the device itself are one device: the second open is refused.
  platform::SetCommDevicePath(2, slavePath);
  auto other = NewPort(2);
  EXPECT_EQ(other->Open(window->Handle()), 0);
  EXPECT_EQ(other->TakeError(), ERR_PORT_OPEN);
  // The temporary directory is a local and goes before TearDown runs, so the port is closed while
  // the link still exists.
  port->Close();
}

TEST_F(PtyTest, ClosingTheOtherEndFailsTheNextReadAtOnce) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  CloseMaster();
  // No loop turn in between: the read itself notices.
  EXPECT_EQ(port->Read(), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  EXPECT_EQ(port->Write("G"), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  // The fault does not release the device by itself; the close is what resets the id.
  port->Close();
  EXPECT_EQ(port->DeviceId(), SerialPort::kNoDevice);
}

TEST_F(PtyTest, AHangUpSeenByTheLoopLeavesItIdle) {
  ASSERT_EQ(port->Open(window->Handle()), 1);
  CloseMaster();
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // The CPU time of the process is compared, not the elapsed time. An idle loop uses next to none
  // in these 300 ms, while a spinning one would use close to 300000 microseconds, well over the
  // limit of 150000.
  platform::EventLoop::Current().RunFor(300 * kMillisecond);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto cpuMicros = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  // A hung-up descriptor left on the loop would have it spin all the while.
  EXPECT_LT(cpuMicros(after) - cpuMicros(before), 150000);
  EXPECT_EQ(port->Read(), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  // A hang-up reaches the caller through return values and codes, without a message box from the
  // port.
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

}  // namespace
