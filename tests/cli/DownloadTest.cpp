// `orvik download --device PTY` against `orvik simulate` in another
// process, in real time over the pseudo-terminal the simulator serves: the
// rows are the simulator's records in every date and time format, the
// reader is left reset, and Ctrl-C stops a Download the way vStart 0 does.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/SimulatorProgram.h"
#include "tests/support/ChildProgram.h"

namespace {

using clitest::Lines;

using clitest::ChildProgram;
using clitest::Simulator;

// Three records on 16-second steps after the reader's clock (09:30): a
// morning one, an afternoon one whose seconds round its minute up, and one
// after midnight on the next day. The second holds a comma and quotes.
constexpr char kRecords[] =
    "1996-01-05 09:30:00,ABC123\n"
    "1996-01-05 13:31:52,X,\"Y\"\n"
    "1996-01-06 00:05:44,Z\n";

struct FormatCase {
  int dateFormat;
  int timeFormat;
  std::vector<std::string> rows;  // after the header: the clock, then the records
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << "--date-format " << c.dateFormat << " --time-format " << c.timeFormat;
}

class DownloadFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DownloadFormats, RowsAreTheReadersRecordsAndTheReaderIsReset) {
  const FormatCase& c = GetParam();
  clitest::TempDir dir;
  clitest::WriteFile(dir.File("records.txt"), kRecords);
  // The store starts at page 13, so the map reset visibly moves it to page 0.
  Simulator sim(dir, {"--id", "300", "--records", dir.File("records.txt"), "--start-page", "13", "--instant"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "simulator's first line: " << sim.path;

  const auto r = clitest::RunOrvik({"download", "--device", sim.path, "--id", "300", "--date-format",
                                    std::to_string(c.dateFormat), "--time-format", std::to_string(c.timeFormat)},
                                   60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected{"type,date,time,record"};
  expected.insert(expected.end(), c.rows.begin(), c.rows.end());
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos) << "no progress line when standard error is no terminal";

  ASSERT_TRUE(sim.Stop());
  const std::string dump = clitest::ReadFile(sim.dump);
  for (const char* line : {
           "checksum bytes (0850): 00 00 00\n",
           "record count (0840): 0000 (0 bytes)\n",
           // Map byte 0 is 40 again and the old store's page 13 is free.
           "  pages 0-15: 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
           "records: 0\n",
       })
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  const std::string transcript = clitest::ReadFile(sim.transcript);
  EXPECT_NE(transcript.find("PC> W 0850.03:000000\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("PC> G\n"), std::string::npos) << transcript;
}

// Every date format once, every time format at least once. The reader's
// clock is 09:30:00; the records are 09:30:00, 13:31:52 and 00:05:44 the
// next day, on the 12-hour clock; formats without seconds round the minute
// up from 36 seconds.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, DownloadFormats,
    ::testing::Values(
        FormatCase{0, 0, {"0,01-05-1996,09:30,", "1,01-05-1996,09:30,ABC123", "1,01-05-1996,01:32,\"X,\"\"Y\"\"\"",
                          "1,01-06-1996,12:06,Z"}},
        FormatCase{1, 1, {"0,01-05-96,09:30 am,", "1,01-05-96,09:30 am,ABC123", "1,01-05-96,01:32 pm,\"X,\"\"Y\"\"\"",
                          "1,01-06-96,12:06 am,Z"}},
        FormatCase{2, 2, {"0,05-01-1996,09:30:00,", "1,05-01-1996,09:30:00,ABC123",
                          "1,05-01-1996,01:31:52,\"X,\"\"Y\"\"\"", "1,06-01-1996,12:05:44,Z"}},
        FormatCase{3, 3, {"0,05-01-96,09:30:00 am,", "1,05-01-96,09:30:00 am,ABC123",
                          "1,05-01-96,01:31:52 pm,\"X,\"\"Y\"\"\"", "1,06-01-96,12:05:44 am,Z"}},
        FormatCase{4, 4, {"0,19960105,0930,", "1,19960105,0930,ABC123", "1,19960105,0132,\"X,\"\"Y\"\"\"",
                          "1,19960106,1206,Z"}},
        FormatCase{5, 5, {"0,960105,093000,", "1,960105,093000,ABC123", "1,960105,013152,\"X,\"\"Y\"\"\"",
                          "1,960106,120544,Z"}},
        // The comma in these dates makes the field quoted.
        FormatCase{6, 0, {"0,\"January 5, 1996\",09:30,", "1,\"January 5, 1996\",09:30,ABC123",
                          "1,\"January 5, 1996\",01:32,\"X,\"\"Y\"\"\"", "1,\"January 6, 1996\",12:06,Z"}},
        FormatCase{7, 1, {"0,\"Jan 5, 1996\",09:30 am,", "1,\"Jan 5, 1996\",09:30 am,ABC123",
                          "1,\"Jan 5, 1996\",01:32 pm,\"X,\"\"Y\"\"\"", "1,\"Jan 6, 1996\",12:06 am,Z"}},
        FormatCase{8, 3, {"0,05-Jan-1996,09:30:00 am,", "1,05-Jan-1996,09:30:00 am,ABC123",
                          "1,05-Jan-1996,01:31:52 pm,\"X,\"\"Y\"\"\"", "1,06-Jan-1996,12:05:44 am,Z"}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      return "Date" + std::to_string(info.param.dateFormat) + "Time" + std::to_string(info.param.timeFormat);
    });

// Stopping a Download half-way, as vStart 0 does.
class DownloadInterrupt : public ::testing::Test {
 protected:
  // The number of rows (clock and records) in the output file.
  std::size_t Rows() const {
    const auto lines = Lines(clitest::ReadFile(output));
    return lines.empty() ? 0 : lines.size() - 1;
  }
  clitest::TempDir dir;
  std::string output = dir.File("rows.csv");
};

// Ctrl-C, and the terminal closing (SIGHUP), stop alike; only the status
// tells them apart.
struct StopCase {
  int signal;
  int status;
};

class DownloadStop : public DownloadInterrupt, public ::testing::WithParamInterface<StopCase> {};

INSTANTIATE_TEST_SUITE_P(CtrlCAndHangUp, DownloadStop, ::testing::Values(StopCase{SIGINT, 130}, StopCase{SIGHUP, 129}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.signal == SIGINT ? std::string("SIGINT") : std::string("SIGHUP");
                         });

TEST_P(DownloadStop, RestartsTheReaderKeepsTheRowsAndExitsWithTheSignal) {
  // At 1200 bit/s 60 records take far longer than the test waits.
  Simulator sim(dir, {"--any-id", "--generate", "60"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
  ChildProgram download({clitest::OrvikPath(), "download", "--device", sim.path, "--output", output});
  ASSERT_TRUE(download.Started());
  // The clock and two records are on disk: the exchange has begun.
  ASSERT_TRUE(clitest::WaitFor([&] { return Rows() >= 3; }, 30000)) << clitest::ReadFile(output);
  download.Signal(GetParam().signal);
  ASSERT_TRUE(download.Finish(20000));
  EXPECT_EQ(download.Status(), GetParam().status) << download.Err();
  EXPECT_FALSE(download.EndedBySignal());
  EXPECT_NE(download.Err().find("stopped"), std::string::npos) << download.Err();

  // What was written stays, each row one of the reader's records in order.
  const auto lines = Lines(clitest::ReadFile(output));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "type,date,time,record");
  EXPECT_EQ(lines[1].rfind("0,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "1,1996-01-05,14:30:00,01234567");  // generated: 64 s apart from the clock
  EXPECT_EQ(lines[3], "1,1996-01-05,14:31:04,12345678");
  EXPECT_LT(lines.size(), 62u) << "stopped before the end";

  ASSERT_TRUE(sim.Stop());
  const std::string transcript = clitest::ReadFile(sim.transcript);
  const auto lastCommand = transcript.rfind("PC> ");
  ASSERT_NE(lastCommand, std::string::npos);
  EXPECT_EQ(transcript.substr(lastCommand, 6), "PC> G\n") << transcript;
  EXPECT_EQ(transcript.find("PC> W 0800.42"), std::string::npos) << "a stopped Download does not reset the map";
  EXPECT_NE(clitest::ReadFile(sim.dump).find("records: 60\n"), std::string::npos) << "the reader keeps its records";
}

TEST_F(DownloadInterrupt, ASecondCtrlCEndsAtOnce) {
  // The reader never answers the restart, so the first Ctrl-C alone would
  // take the restart's whole retry allowance.
  Simulator sim(dir, {"--any-id", "--generate", "60", "--fault", "silent,on=G,times=all"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
  const std::string trace = dir.File("trace.txt");
  ChildProgram download(
      {clitest::OrvikPath(), "download", "--device", sim.path, "--output", output, "--trace", trace});
  ASSERT_TRUE(clitest::WaitFor([&] { return Rows() >= 2; }, 30000));
  download.Signal(SIGINT);
  // The second Ctrl-C goes only once the first was taken (the restart is on
  // the line): two signals pending at once would be one.
  ASSERT_TRUE(clitest::WaitFor([&] { return clitest::ReadFile(trace).find("PC> G\n") != std::string::npos; }, 10000))
      << clitest::ReadFile(trace);
  download.Signal(SIGINT);
  ASSERT_TRUE(download.Finish(1500)) << "still running a second and a half after the second Ctrl-C";
  EXPECT_EQ(download.Status(), 130);
  EXPECT_GE(Rows(), 2u);
}

// The reader's side of the line closes in the middle of the block reads (a
// USB adapter pulled out): the download ends at once with the device fault,
// keeps the rows of every record the reader had sent, and the reader's
// memory is as it was before the exchange.
TEST(DownloadHangUp, TheDeviceGoneEndsWith25WithinTwoSecondsAndKeepsTheRows) {
  clitest::TempDir dir;
  const std::vector<std::string> reader{"--any-id", "--generate", "20", "--instant"};
  // The reader's memory as it starts.
  std::string before;
  {
    clitest::TempDir plain;
    Simulator untouched(plain, reader);
    ASSERT_TRUE(untouched.Stop());
    before = clitest::ReadFile(untouched.dump);
  }
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> flags = reader;
  flags.insert(flags.end(), {"--fault", "hangup,on=block-read,nth=3"});
  Simulator sim(dir, flags);
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
  const std::string output = dir.File("rows.csv");
  const auto r = clitest::RunOrvik({"download", "--device", sim.path, "--output", output}, 60000);
  const double exitedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 25) << r.err;
  EXPECT_NE(r.err.find("went away"), std::string::npos) << r.err;
  ASSERT_TRUE(sim.Stop());

  // The transcript's times count from the simulator's start, which came
  // after `started`: the delay measured here is never shorter than the real one.
  const std::string transcript = clitest::ReadFile(sim.transcript);
  const auto hangUp = transcript.find("--  hang-up");
  ASSERT_NE(hangUp, std::string::npos) << transcript;
  const auto lineStart = transcript.rfind('\n', hangUp) + 1;
  const double hungUpAt = std::stod(transcript.substr(lineStart, hangUp - lineStart));
  EXPECT_LT(exitedAt - hungUpAt, 2.0) << "hung up at " << hungUpAt << " s, exited at " << exitedAt << " s";

  // Two blocks of 32 bytes came back: 64 bytes of 10-byte records, of which
  // the six whose successor had begun are complete.
  std::size_t blockReplies = 0;
  for (auto at = transcript.find("<RD R 0"); at != std::string::npos; at = transcript.find("<RD R 0", at + 1)) {
    if (transcript.compare(at + 4, 6, "R 0840") != 0 && transcript.compare(at + 4, 6, "R 0845") != 0 &&
        transcript.compare(at + 4, 6, "R 0800") != 0 && transcript.compare(at + 4, 6, "R 084C") != 0)
      ++blockReplies;
  }
  EXPECT_EQ(blockReplies, 2u) << transcript;
  const auto rows = Lines(clitest::ReadFile(output));
  const std::vector<std::string> generated{"01234567", "12345678", "23456789", "3456789A", "456789AB", "56789ABC"};
  ASSERT_EQ(rows.size(), 2 + generated.size()) << clitest::ReadFile(output);
  for (std::size_t i = 0; i < generated.size(); ++i) {
    EXPECT_EQ(rows[2 + i].substr(rows[2 + i].rfind(',') + 1), generated[i]) << rows[2 + i];
  }

  // Memory unchanged: the unlock is the only trace the exchange left.
  std::string after = clitest::ReadFile(sim.dump);
  EXPECT_EQ(transcript.find("PC> W "), std::string::npos) << "nothing was written into the reader";
  const auto withoutState = [](std::string dump) {
    const auto at = dump.find("state: ");
    return at == std::string::npos ? dump : dump.erase(at, dump.find('\n', at) - at);
  };
  EXPECT_EQ(withoutState(after), withoutState(before));
}

// A poor line, in real time at 1200 bit/s: replies that answer an earlier
// command are never taken for the one awaited, so the rows are the reader's
// records, each once and in order, and only then is the reader reset.
struct PoorLineCase {
  const char* name;
  const char* fault;
};

class DownloadOnAPoorLine : public ::testing::TestWithParam<PoorLineCase> {};

TEST_P(DownloadOnAPoorLine, RowsAreTheStoreExactlyOnceThenTheReaderIsReset) {
  clitest::TempDir dir;
  // Eight records of 8 characters, 80 bytes: blocks of 32, 32 and 16.
  Simulator sim(dir, {"--id", "300", "--generate", "8", "--fault", GetParam().fault});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "simulator's first line: " << sim.path;
  const auto r = clitest::RunOrvik({"download", "--device", sim.path, "--id", "300"}, 90000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> records;
  const std::vector<std::string> lines = Lines(r.out);
  for (std::size_t i = 2; i < lines.size(); ++i) records.push_back(lines[i].substr(lines[i].rfind(',') + 1));
  EXPECT_EQ(records, (std::vector<std::string>{"01234567", "12345678", "23456789", "3456789A", "456789AB",
                                               "56789ABC", "6789ABCD", "789ABCDE"}))
      << r.out;

  ASSERT_TRUE(sim.Stop());
  const std::string transcript = clitest::ReadFile(sim.transcript);
  EXPECT_NE(transcript.find("fault: "), std::string::npos) << "the fault never hit";
  EXPECT_NE(transcript.find("PC> W 0800.42:"), std::string::npos) << transcript;
  EXPECT_NE(clitest::ReadFile(sim.dump).find("records: 0\n"), std::string::npos) << "the reader was not reset";
}

INSTANTIATE_TEST_SUITE_P(
    EchoFaults, DownloadOnAPoorLine,
    ::testing::Values(PoorLineCase{"EveryBlockReplyRepeatedTwoSecondsLater", "repeat=2000,on=block-read,times=all"},
                      PoorLineCase{"BlockTwoAnsweredWithBlockOnesReply", "previous,on=block-read,nth=2"}),
    [](const ::testing::TestParamInfo<PoorLineCase>& info) { return std::string(info.param.name); });

// The control ends with the reader time-out (255) both when the line stays
// silent and when what comes back never makes a valid reply; the program
// watches the line and says which, for every send of the one command.
TEST(DownloadOfAnUnanswered, CommandSaysWhetherAnythingCameBack) {
  const struct {
    const char* fault;
    const char* said;
    const char* notSaid;
  } cases[] = {
      {"silent,on=count-read,times=all", "the reader did not answer in time", "could not be read"},
      {"garbage,on=count-read,times=all", "the reader's replies could not be read", "did not answer"},
      // Noise to the first send only: still the command's replies.
      {"garbage,on=count-read;silent,on=count-read,nth=2,times=all", "the reader's replies could not be read",
       "did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> args{"download", "--simulate", "--instant", "--generate", "3", "--no-error-box"};
    std::string faults = c.fault;
    for (std::size_t at = 0, next; at <= faults.size(); at = next + 1) {
      next = faults.find(';', at);
      if (next == std::string::npos) next = faults.size();
      args.insert(args.end(), {"--fault", faults.substr(at, next - at)});
    }
    const auto r = clitest::RunOrvik(args, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << r.err;
  }
}

// A program holding the reader's device open without a lock (a terminal
// program, a modem manager) does not keep the download out, but may take
// the reader's replies: it is named in a warning once the port is open.
TEST(DownloadBesideAnUnlockedHolder, NamesTheHolderAndStillDownloads) {
  clitest::TempDir dir;
  Simulator sim(dir, {"--generate", "2", "--instant"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "simulator's first line: " << sim.path;
  // Opened here as a terminal program opens it: no lock, nothing read.
  const int held = open(sim.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  const auto r = clitest::RunOrvik({"download", "--device", sim.path, "--fast"}, 60000);
  close(held);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + sim.path + " is open in " + std::to_string(getpid()) + " ("), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("too, without a lock"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 4u) << "the header, the clock and two records:\n" << r.out;

  // Alone with the simulator, which holds the line's other end: no warning.
  const auto alone = clitest::RunOrvik({"download", "--device", sim.path, "--fast"}, 60000);
  ASSERT_TRUE(alone.finished);
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err.find("without a lock"), std::string::npos) << alone.err;
}

// A count no store can have (negative as the control reads it): the reader
// is restarted without a reset and keeps every record, and the program
// fails with the control's code 251.
TEST(DownloadOfABadCount, NoResetIsSentAndTheReaderKeepsItsRecords) {
  for (const char* count : {"0x8000", "0xFFFF"}) {
    SCOPED_TRACE(count);
    clitest::TempDir dir;
    const std::string transcript = dir.File("transcript.txt");
    const std::string dump = dir.File("dump.txt");
    // The store at page 13, so that a map reset would show in map byte 13.
    const auto r = clitest::RunOrvik({"download", "--simulate", "--instant", "--generate", "3", "--start-page", "13",
                                      "--record-count", count, "--transcript", transcript, "--dump", dump},
                                     60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 251) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u) << "the header and the reader's clock only:\n" << r.out;
    const std::string lines = clitest::ReadFile(transcript);
    EXPECT_EQ(lines.find("PC> W 0800.42"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("PC> R 0850"), std::string::npos) << lines;
    EXPECT_NE(lines.find("PC> G\n"), std::string::npos) << lines;
    const std::string memory = clitest::ReadFile(dump);
    EXPECT_NE(memory.find(std::string("record count (0840): ") + (count + 2)), std::string::npos) << memory;
    EXPECT_NE(memory.find("  pages 0-15: 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00\n"), std::string::npos)
        << memory;
    EXPECT_NE(memory.find("  0D00: 80 00 30 31 32 33 34 35 36 37 80 04"), std::string::npos) << memory;
  }
}

// `orvik download --output FILE` under a file-size limit (ulimit -f): the
// row that passes the limit is cut off, the download stops before the
// reader's reset with exit status 1, and the next download, without the
// limit, appends its rows cleanly after the last whole row.
TEST(DownloadIntoALimitedFile, EndsWithAWholeRowAndTheNextDownloadAppendsCleanly) {
  clitest::TempDir dir;
  const std::string output = dir.File("rows.csv");
  // The header, the clock's row and two records fit; the third record does not.
  const rlim_t limit = 120;
  // The limit holds for every file the program writes; its messages go to a
  // pipe, which has none.
  ChildProgram download({clitest::OrvikPath(), "download", "--simulate", "--instant", "--output", output},
                        {.out = clitest::ChildOutput::Null(), .limits = {{RLIMIT_FSIZE, limit}}});
  ASSERT_TRUE(download.Started()) << download.Err();
  ASSERT_TRUE(download.Finish(60000));
  const std::string& err = download.Err();
  ASSERT_FALSE(download.EndedBySignal()) << "ended by signal " << download.Status() - 128;
  EXPECT_EQ(download.Status(), 1) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_NE(err.find("before the reader is reset"), std::string::npos) << err;
  const std::string limited = clitest::ReadFile(output);
  EXPECT_LE(limited.size(), limit);
  ASSERT_GE(limited.size(), 2u);
  EXPECT_EQ(limited.substr(limited.size() - 2), "\r\n") << limited;

  const auto r = clitest::RunOrvik({"download", "--simulate", "--instant", "--output", output}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = Lines(clitest::ReadFile(output));
  const std::vector<std::string> before = Lines(limited);
  ASSERT_EQ(rows.size(), before.size() + 8) << "the clock and seven records more";
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(before.size())), before);
  // Each row of the second download is whole: its own clock row first, then
  // the rows the limited one had written, again.
  EXPECT_EQ(rows[before.size()], before[1]);
  for (std::size_t i = 2; i < before.size(); ++i) EXPECT_EQ(rows[before.size() - 1 + i], before[i]);
}

// The commands of a line as the program traced them, and the replies; the
// times are left out.
std::vector<std::string> Entries(const std::string& text, const std::string& marker) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    const auto at = line.find(marker);
    if (at != std::string::npos && line.find_first_not_of(" 0123456789.") == at) out.push_back(line.substr(at));
  }
  return out;
}

// --trace on a real device (the pseudo-terminal of `orvik simulate`): the
// program's record of the line lists the very commands the reader framed,
// and the very replies it sent, in the same layout.
TEST(DownloadTrace, TheTraceOfARealLineHasTheCommandsAndRepliesOfTheReadersTranscript) {
  clitest::TempDir dir;
  Simulator sim(dir, {"--id", "300", "--generate", "12", "--instant"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
  const std::string trace = dir.File("trace.txt");
  const auto r = clitest::RunOrvik({"download", "--device", sim.path, "--id", "300", "--trace", trace, "-q"}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "-q: nothing but errors";
  ASSERT_TRUE(sim.Stop());
  const std::string traced = clitest::ReadFile(trace);
  const std::string transcript = clitest::ReadFile(sim.transcript);
  const auto commands = Entries(traced, "PC> ");
  ASSERT_GE(commands.size(), 10u) << traced;
  EXPECT_EQ(commands.front(), "PC> I 0000012C");
  EXPECT_EQ(commands.back(), "PC> G");
  EXPECT_EQ(commands, Entries(transcript, "PC> "));
  EXPECT_EQ(Entries(traced, "<RD "), Entries(transcript, "<RD "));
}

}  // namespace
