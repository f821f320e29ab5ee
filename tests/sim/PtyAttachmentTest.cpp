// The reader behind a pseudo-terminal, in real time: a program opens the
// terminal like a serial port and gets paced (or instant) replies; a
// hang-up closes the terminal under it.
#include "sim/PtyAttachment.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/loop/EventLoop.h"
#include "sim/SimulatedReader.h"

namespace sim {
namespace {

using platform::EventLoop;
using platform::kMillisecond;
using platform::Micros;

class PtyAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
  void TearDown() override {
    if (client >= 0) close(client);
    pty.reset();
    platform::ResetPlatform();
  }

  void Start(PtyAttachment::Options options) {
    pty = std::make_unique<PtyAttachment>(reader, options);
    ASSERT_EQ(pty->Open().Error(), "");
    ASSERT_EQ(pty->DevicePath().rfind("/dev/pts/", 0), 0u) << pty->DevicePath();
    client = open(pty->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(client, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(client, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(client, TCSANOW, &tio), 0);
  }

  // Sends the command with CR LF and serves the reader until a line feed
  // arrived, the terminal hung up, or 3 s passed.
  std::string Exchange(const std::string& command, Micros limit = 3000 * kMillisecond) {
    const std::string line = command + "\r\n";
    EXPECT_EQ(write(client, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string received;
    hungUp = false;
    EventLoop::Current().RunUntil(
        [&] {
          char buf[256];
          const ssize_t n = read(client, buf, sizeof buf);
          if (n > 0) received.append(buf, static_cast<std::size_t>(n));
          if (n == 0 || (n < 0 && errno == EIO)) hungUp = true;
          return hungUp || received.find('\n') != std::string::npos;
        },
        limit);
    return received;
  }

  SimulatedReader reader;
  std::unique_ptr<PtyAttachment> pty;
  int client = -1;
  bool hungUp = false;
};

TEST_F(PtyAttachmentTest, AnswersAtTheLinesPace) {
  Start({false, 1200});
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n");
  const Micros start = EventLoop::Current().Now();
  EXPECT_EQ(Exchange("R 0845.05"), "R 0845.05:6001050E1E 92\r\n");
  // 25 characters at 11 bits each take 229 ms at 1200 bit/s.
  EXPECT_GE(EventLoop::Current().Now() - start, 225 * kMillisecond);
}

TEST_F(PtyAttachmentTest, InstantRepliesDoNotWaitForTheLine) {
  Start({true, 1200});
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n");
  const Micros start = EventLoop::Current().Now();
  EXPECT_EQ(Exchange("R 0800.42").size(), 10u + 132u + 3u + 2u);
  // Paced, this reply would take 1.35 s.
  EXPECT_LT(EventLoop::Current().Now() - start, 1000 * kMillisecond);
}

TEST_F(PtyAttachmentTest, HangUpClosesTheTerminal) {
  reader.Faults().Add(*Fault::Parse("hangup,on=Z"));
  Start({true, 1200});
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n");
  EXPECT_EQ(Exchange("Z"), "");
  EXPECT_TRUE(hungUp);
  EXPECT_FALSE(pty->IsOpen());
}

TEST_F(PtyAttachmentTest, TerminalOutlivesAProgramThatClosesIt) {
  Start({true, 1200});
  EXPECT_EQ(Exchange("I 00000000"), "*\r\n");
  close(client);
  client = open(pty->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(client, 0);
  termios tio{};
  tcgetattr(client, &tio);
  cfmakeraw(&tio);
  tcsetattr(client, TCSANOW, &tio);
  EXPECT_EQ(Exchange("G"), "*\r\n");
}

}  // namespace
}  // namespace sim
