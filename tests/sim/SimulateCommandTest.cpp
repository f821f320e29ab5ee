// `orvik simulate` as another program sees it: the terminal path on the
// first line of output, a reader served through it with plain termios, a
// clean exit on SIGTERM with the transcript and dump written, a named
// cradle docked and undocked by hand, and bad usage refused with exit
// status 2.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0, not a negative number: poll takes a negative timeout as "wait
// for ever", and the test would hang on a silent child.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads from fd until `done` holds for what was read, the fd ends, or the
// time is up.
template <typename Done>
std::string ReadUntil(int fd, int timeoutMs, Done done) {
  // The deadline is fixed once, so bytes that trickle in do not extend the wait: the timeout
  // bounds the whole exchange, not each read.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (!done(text)) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a poll error (-1) end the loop alike. The caller gets whatever had
    // arrived, so an empty string stands for silence.
    if (poll(&p, 1, MillisLeft(deadline)) <= 0) break;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The orvik program running as a child, its output on pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) : child_(WithProgram(std::move(args))) {}
  bool Started() const { return child_.Started(); }
  std::string FirstLine(int timeoutMs = 5000) { return child_.FirstLine(timeoutMs); }
  void Signal(int sig) { child_.Signal(sig); }
  // The exit status, or -1 if it did not end normally within the time.
  int Wait(int timeoutMs = 5000) {
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one that the program
    // returned.
    if (!child_.Finish(timeoutMs) || child_.EndedBySignal()) return -1;
    return child_.Status();
  }
  // After Wait: what it wrote.
  const std::string& Stdout() const { return child_.Out(); }
  const std::string& Stderr() const { return child_.Err(); }

 private:
  // Puts the program's path in front as argv[0], so the tests list just the arguments and an empty
  // list runs orvik bare. It is static because it runs in the initializer of child_, before the
  // object is complete.
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), clitest::OrvikPath());
    return args;
  }
  clitest::ChildProgram child_;
};

// A program's end of the terminal: raw, and each exchange bounded.
class Terminal {
 public:
  // O_NOCTTY keeps the simulator's terminal from becoming the controlling terminal of the test
  // process. O_NONBLOCK keeps open from waiting for a carrier, and read from blocking if poll's
  // news turns out stale.
  explicit Terminal(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      // Without raw mode the terminal could echo replies back to the reader as if they were
      // commands, and turn CR into LF on input, so that "*\r\n" would arrive as "*\n\n".
      cfmakeraw(&tio);
      // Raw mode has already set 8 data bits and no parity; CSTOPB adds the second stop bit.
      // CLOCAL ignores the modem lines and CREAD turns the receiver on.
      tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
      cfsetispeed(&tio, B1200);
      cfsetospeed(&tio, B1200);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  // Sends the command with CR LF and returns what arrived up to the read that held a line feed, or
  // up to the timeout. Where "" is expected the full timeout passes, which is why those calls give
  // a short one. Input is not flushed first, so a reply that came too late would turn up in the
  // next exchange.
  std::string Exchange(const std::string& command, int timeoutMs = 3000) {
    const std::string line = command + "\r\n";
    // The text matches no expected reply, not even "", so a failed write cannot pass for a reader
    // that kept silent.
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "(write failed)";
    return ReadUntil(fd_, timeoutMs, [](const std::string& t) { return t.find('\n') != std::string::npos; });
  }

 private:
  int fd_;
};

class SimulateCommandTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its directory.
  void SetUp() override { ASSERT_TRUE(temp.Ok()); }
  TempDir temp;
  // Must stay below temp: members are initialized in the order of declaration, and this one reads
  // temp.
  const std::string dir = temp.Path();
};

TEST_F(SimulateCommandTest, ServesAReaderThroughItsTerminalUntilSigterm) {
  {
    // The unnamed stream closes at the end of the statement, so the records are on disk before the
    // child starts.
    std::ofstream(dir + "/records.txt") << "1996-01-05 14:30:00,ABC123\n1996-01-05 14:31:04,XY\n";
  }
  Program program({"simulate", "--id", "300", "--records", dir + "/records.txt", "--transcript",
                   dir + "/transcript.txt", "--dump", dir + "/dump.txt"});
  ASSERT_TRUE(program.Started());
  const std::string path = program.FirstLine();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << "first line: " << path;

  {
    Terminal terminal(path);
    ASSERT_TRUE(terminal.IsOpen()) << path;
    EXPECT_EQ(terminal.Exchange("R 0840.02", 600), "") << "answered while locked";
    // The order matters: 300 is 0x12C, so the first step unlocks the reader, and G at the end
    // locks it again. The two digits closing a reply are the sum of its data bytes modulo 256:
    // 60+01+05+0E+1E gives 92, and the clock write 5F+06+0F+0D+2D gives AE. Clock bytes are year,
    // month, day, hour and minute in hex, so 60 01 05 0E 1E is 96-01-05 14:30. The 12 bytes of
    // page 0 are two records, each with two bytes ahead of its characters: 2+6 and 2+2.
    struct Step {
      const char* command;
      const char* reply;
    } const steps[] = {
        {"I 0000012C", "*\r\n"},
        {"R 0840.02", "R 0840.02:000C 0C\r\n"},  // 8 + 4 bytes from page 0
        {"R 0845.05", "R 0845.05:6001050E1E 92\r\n"},  // the first record's minute
        {"R 0000.0C", "R 0000.0C:800041424331323380045859 11\r\n"},
        {"W 0845.05:5F060F0D2D", "W 0845.05:AE\r\n"},
        {"G", "*\r\n"},
    };
    for (const Step& s : steps) EXPECT_EQ(terminal.Exchange(s.command), s.reply) << s.command;
  }

  program.Signal(SIGTERM);
  // Both files are read only after the child has ended, so neither can be caught half written.
  EXPECT_EQ(program.Wait(), 0);
  const std::string transcript = ReadFile(dir + "/transcript.txt");
  EXPECT_NE(transcript.find("PC> W 0845.05:5F060F0D2D\n"), std::string::npos) << transcript;
  // A reply is logged with its CR and LF spelled out as escapes; the last \n here is the
  // transcript's own line end.
  EXPECT_NE(transcript.find("<RD W 0845.05:AE\\r\\n\n"), std::string::npos) << transcript;
  const std::string dump = ReadFile(dir + "/dump.txt");
  EXPECT_NE(dump.find("clock (0845): 5F 06 0F 0D 2D = 1995-06-15 13:45\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("state: locked\n"), std::string::npos) << dump;
}

TEST_F(SimulateCommandTest, SigintEndsItCleanlyToo) {
  Program program({"simulate", "--instant", "--any-id", "--generate", "3", "--fault", "late=10,on=G"});
  ASSERT_TRUE(program.Started());
  const std::string path = program.FirstLine();
  {
    Terminal terminal(path);
    // No --id is given and the ID is an arbitrary one: --any-id is what lets it unlock.
    EXPECT_EQ(terminal.Exchange("I 0000BEEF"), "*\r\n");
  }
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

// Without records of its own it holds the sample store that
// `download --simulate` downloads: its clock and seven records.
TEST_F(SimulateCommandTest, WithoutRecordsItHoldsTheSampleStoreOfDownloadSimulate) {
  Program program({"simulate", "--instant", "--dump", dir + "/dump.txt"});
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(program.FirstLine().rfind("/dev/", 0), 0u);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_NE(program.Stderr().find("clock 2025-06-02 08:30, 7 records"), std::string::npos) << program.Stderr();
  EXPECT_NE(ReadFile(dir + "/dump.txt").find("records: 7\n"), std::string::npos) << ReadFile(dir + "/dump.txt");
}

TEST_F(SimulateCommandTest, BadUsageIsRefusedWithStatus2) {
  std::ofstream(dir + "/old.txt") << "1990-01-05 14:30:00,ABC\n";
  std::ofstream(dir + "/bad.txt") << "1996-01-05 14:30:00,ABC\n1996-01-05 14:30,DEF\n";
  struct Case {
    std::vector<std::string> args;
    // A piece of the expected error text. Status 2 alone would not tell whether the case was
    // refused for the intended reason.
    const char* message;
  } const cases[] = {
      {{"simulate", "--clock", "9613051430"}, "--clock"},  // month 13
      {{"simulate", "--generate", "1000", "--record-length", "20"}, "does not fit"},
      {{"simulate", "--generate", "10", "--start-page", "8"}, "does not fit"},
      {{"simulate", "--fault", "boom"}, "unknown kind"},
      {{"simulate", "--records", dir + "/old.txt"}, "1995-2094"},  // 1990 reads back as 2090
      {{"simulate", "--records", dir + "/bad.txt"}, "line 2"},
      {{"simulate", "--records", "/nonexistent/records.txt"}, "records"},
      {{"simulate", "--no-such-flag"}, "no-such-flag"},
      {{}, "subcommand"},
  };
  for (const Case& c : cases) {
    Program program(c.args);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), 2) << c.message;
    const std::string err = program.Stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A cradle a person docks and undocks by name: the link opens the reader's
// terminal, the reader answers only while docked, the name is the
// simulator's alone while it runs, and both link and socket go with it.
TEST_F(SimulateCommandTest, ACradleIsDockedAndUndockedByName) {
  Program program({"simulate", "--id", "300", "--cradle", "north-1", "--cradle-dir", dir, "--undocked"});
  ASSERT_TRUE(program.Started());
  const std::string device = program.FirstLine();
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << "first line: " << device;
  const std::string link = dir + "/north-1";
  // readlink adds no terminating zero; the zeroed buffer and the byte held back below supply it.
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), device);

  // Runs a second orvik to its end, which finds the running simulator through the cradle's name
  // and directory.
  const auto dock = [&](const char* verb) { return clitest::RunOrvik({"simulate", verb, "north-1", "--cradle-dir", dir}, 10000); };
  // Opened through the link and kept open across docking and undocking, so the same terminal goes
  // silent and answers again.
  Terminal terminal(link);
  ASSERT_TRUE(terminal.IsOpen());
  EXPECT_EQ(terminal.Exchange("I 0000012C", 600), "") << "answered out of its cradle";
  clitest::RunResult r = dock("dock");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "north-1: docked\n");
  EXPECT_EQ(terminal.Exchange("I 0000012C"), "*\r\n");
  r = dock("undock");
  EXPECT_EQ(r.out, "north-1: undocked\n") << r.err;
  EXPECT_EQ(terminal.Exchange("G", 600), "");
  r = dock("dock");
  // No second unlock is sent before this G: the one from before the undocking is expected to hold,
  // and the G sent while undocked to have had no effect.
  EXPECT_EQ(terminal.Exchange("G"), "*\r\n") << "docked again, it answers where it was";

  // The name is taken while this simulator runs.
  Program second({"simulate", "--cradle", "north-1", "--cradle-dir", dir});
  // Status 1, not 2: the command line is valid, but the name is in use.
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.Stderr().find("served by another orvik simulate"), std::string::npos) << second.Stderr();

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_NE(program.Stderr().find(link), std::string::npos) << "says where the cradle is: " << program.Stderr();
  struct stat st {};
  // lstat looks at the link itself. stat would follow it and fail on a link left dangling after
  // its terminal had gone, so a leftover would be missed.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the simulator";
  EXPECT_NE(lstat((link + ".control").c_str(), &st), 0) << "the socket outlived the simulator";
}

TEST_F(SimulateCommandTest, DockingACradleNobodyServesOrAPathIsRefused) {
  // A well-formed name that nobody serves ends with status 1; a name that could lead out of the
  // directory, is hidden or is empty counts as bad usage and gives 2.
  struct Case {
    std::string name;
    int status;
    const char* said;
  } const cases[] = {
      {"south", 1, "no orvik simulate serves cradle south"},
      {"../south", 2, "is not a cradle name"},
      {".hidden", 2, "is not a cradle name"},
      {"", 2, "is not a cradle name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const clitest::RunResult r = clitest::RunOrvik({"simulate", "dock", c.name, "--cradle-dir", dir}, 10000);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // The simulator holds its own --cradle to the same rule: a name with a slash is bad usage.
  const clitest::RunResult r = clitest::RunOrvik({"simulate", "--cradle", "a/b", "--cradle-dir", dir}, 10000);
  EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(SimulateCommandTest, HelpDocumentsTheFlags) {
  Program program({"simulate", "--help"});
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(), 0);
  const std::string out = program.Stdout();
  // Besides flags the list holds fault kinds, the two user signals and the dock and undock verbs,
  // all of which the help text must mention.
  for (const char* flag : {"--id", "--clock", "--records", "--generate", "--record-length", "--start-page",
                           "--any-id", "--instant", "--transcript", "--dump", "--fault", "hangup", "errors=",
                           "SIGUSR1", "SIGUSR2", "--cradle", "--cradle-dir", "--undocked", "dock", "undock"}) {
    EXPECT_NE(out.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
