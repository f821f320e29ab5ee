// The orvik program from outside: the main job against its own simulated
// reader, error paths with their exit statuses and messages, the help that
// names each flag's property, `orvik help` and `orvik ports`.
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/ProgramList.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"

namespace {

using clitest::Lines;

using clitest::RunOrvik;

// Counts matches that do not overlap, because each search goes on after the end of the last match:
// "aa" is found twice in "aaaa". The text looked for must not be empty, or the position would
// never advance and the loop would not end.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A pseudo-terminal nobody answers on: Received() is everything the program
// wrote to the reader's side so far.
class SilentTerminal : public PseudoTerminal {
 public:
  // With O_NONBLOCK a read of an idle terminal fails at once instead of waiting, and several tests
  // here ask for Received() when nothing should have been sent.
  SilentTerminal() : PseudoTerminal(O_NONBLOCK) {}
};

TEST(MainJob, DownloadsTheSimulatedReadersSampleRecords) {
  clitest::TempDir dir;
  const auto r = RunOrvik({"download", "--simulate", "--instant", "--snapshot", dir.File("control.png")}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole list is compared, so an extra, missing or reordered row fails as well as a wrong
  // value. The last rows cover the CSV quoting: a record with a comma is put in quotes, and a
  // record that itself contains quotes has each of them doubled inside the outer pair.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "type,date,time,record",
                              // ISO 8601 dates and 24-hour times with seconds, by default
                              "0,2025-06-02,08:30:00,",
                              "1,2025-06-02,08:30:00,4006381333931",
                              "1,2025-06-02,08:31:04,9780201633610",
                              "1,2025-06-02,08:33:12,0012345678905",
                              "1,2025-06-02,08:47:36,ORVIK-0042",
                              "1,2025-06-02,09:05:44,\"AISLE 7, SHELF 3\"",
                              "1,2025-06-02,11:58:00,5901234123457",
                              "1,2025-06-02,13:20:40,\"\"\"BOX 12\"\"\"",
                          }));
  // The eight bytes are the signature every PNG file starts with. Content shorter than that simply
  // gives a shorter substring, so an empty snapshot fails the comparison and does not throw.
  EXPECT_EQ(clitest::ReadFile(dir.File("control.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// -v writes the exchange's steps, one line each; it excludes -q.
TEST(MainJob, VerboseNamesTheStepsOfTheExchange) {
  const auto verbose = RunOrvik({"download", "--simulate", "--instant", "-v"}, 60000);
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  for (const char* step : {"Unlock reader", "Request time", "Request datamap", "Request records", "Send reset",
                           "Restart reader"}) {
    // The line feed is part of what is searched for, so a step's name has to end its line; a name
    // followed by more text would not count.
    EXPECT_NE(verbose.err.find(std::string(step) + "\n"), std::string::npos) << step << "\n" << verbose.err;
  }
  // The two flags together are bad usage, so the run ends with 2 without needing a simulated
  // reader or a device.
  EXPECT_EQ(RunOrvik({"download", "-v", "-q"}, 10000).status, 2);
}

TEST(MainJob, FastDownloadWritesTheSameRowsAndStillDownloadsASlowListener) {
  // This run without --fast supplies the expected rows for both cases below, so the test compares
  // the two timings with each other and keeps no second copy of the sample records.
  const auto classic = RunOrvik({"download", "--simulate", "--instant"}, 60000);
  ASSERT_TRUE(classic.finished);
  ASSERT_EQ(classic.status, 0) << classic.err;
  struct Case {
    const char* why;
    std::vector<std::string> reader;
    // Whether the transcript must say that the reader was not listening yet. It is checked in both
    // directions: the quick reader must not cause the remark, and the slow one must.
    bool lost;
  } const cases[] = {
      {"a reader that keeps up", {}, false},
      {"one that needs 50 ms after each reply: the classic timing takes over", {"--slow-listener", "50"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    clitest::TempDir dir;
    std::vector<std::string> args = {"download", "--simulate", "--instant", "--fast", "--transcript", dir.File("t.txt")};
    args.insert(args.end(), c.reader.begin(), c.reader.end());
    const auto r = RunOrvik(args, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    // The rows have to be the same even when replies were missed on the way, so falling back to
    // the classic timing may neither drop a record nor write one twice.
    EXPECT_EQ(Lines(r.out), Lines(classic.out));
    const bool lost = clitest::ReadFile(dir.File("t.txt")).find("not listening yet") != std::string::npos;
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(MainJob, JsonLinesCarryTheSameValues) {
  const auto r = RunOrvik({"download", "--simulate", "--instant", "--format", "json"}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The last argument turns exceptions off, so a malformed line gives a discarded value that the
    // next check reports together with the line's text.
    const auto j = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << lines[i];
    EXPECT_EQ(j["type"], i == 0 ? 0 : 1);
    EXPECT_EQ(j["date"], "2025-06-02");
  }
  // Index 5 here is the row at index 6 of the CSV output, where the header takes index 0. The
  // comma needs no special treatment in JSON, and the value must come back without the CSV quotes.
  EXPECT_EQ(nlohmann::json::parse(lines[5])["record"], "AISLE 7, SHELF 3");
  EXPECT_EQ(nlohmann::json::parse(lines[7])["time"], "13:20:40");  // the afternoon, not 01:21
}

// Follows an Initialize through its transcript and then through the dump of the simulated reader's
// memory, so that both what was sent and what the reader made of it are checked.
TEST(MainJob, InitializeLoadsTheBuiltInProgramIntoASimulatedReader) {
  clitest::TempDir dir;
  const auto r = RunOrvik({"init", "--simulate", "--instant", "--builtin-program", "--id", "300", "--transcript",
                           dir.File("t.txt"), "--dump", dir.File("d.txt")},
                          60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "an Initialize reports no records";
  const std::string transcript = clitest::ReadFile(dir.File("t.txt"));
  // The unlock carries 0 although --id is 300. The given ID is only a value to be written to the
  // reader, and the search for 084C below finds it.
  EXPECT_NE(transcript.find("PC> I 00000000\n"), std::string::npos) << "an Initialize unlocks with ID 0";
  EXPECT_NE(transcript.find("PC> Z\n"), std::string::npos);
  EXPECT_NE(transcript.find("PC> W 0B00.01:00\n"), std::string::npos);
  EXPECT_NE(transcript.find("PC> W 080B.02:8080\n"), std::string::npos);
  // 300 is 0x12C, which is written as eight hexadecimal digits: 0000012C. The dump must show the
  // same number at the same address, in both notations.
  EXPECT_NE(transcript.find("PC> W 084C.04:0000012C\n"), std::string::npos);
  // Compares the positions of the first matches. A missing reset gives npos, which is not less
  // than any position, so the check fails then too; a missing "Z" has already been reported above.
  EXPECT_LT(transcript.find("PC> W 0800.42:"), transcript.find("PC> Z\n")) << "the map is reset before \"Z\"";
  EXPECT_NE(clitest::ReadFile(dir.File("d.txt")).find("reader ID (084C): 0000012C (300)"), std::string::npos);
}

// The reset is what clears the reader's records, so it may only follow once the rows are written.
// The test makes the write fail and then looks for three things: no reset in the transcript, a
// restart, and the records still in memory.
TEST(MainJob, ARowThatCannotBeWrittenStopsTheDownloadBeforeTheReset) {
  clitest::TempDir dir;
  // JSON lines have no header, so the first row is the first write to fail.
  const auto r = RunOrvik({"download", "--simulate", "--instant", "--format", "json", "--output", "/dev/full",
                           "--transcript", dir.File("t.txt"), "--dump", dir.File("d.txt")},
                          60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 1) << r.err;
  // On Linux each write to /dev/full fails as if the disk were full, while opening it succeeds.
  // The failure therefore comes in the middle of the download and not as the bad usage that an
  // output which cannot be opened gives.
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
  const std::string transcript = clitest::ReadFile(dir.File("t.txt"));
  EXPECT_EQ(transcript.find("PC> W 0800.42"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("PC> G\n"), std::string::npos) << "the reader is restarted" << transcript;
  // Seven is the number of type 1 rows in the sample; the type 0 row is not counted as a record.
  EXPECT_NE(clitest::ReadFile(dir.File("d.txt")).find("records: 7\n"), std::string::npos) << "and keeps its records";
}

// Failed exchanges end with the ComError code and its message; bad usage
// with 2 and one line saying what was wrong.
TEST(ErrorPaths, ExitStatusAndMessage) {
  // One table covers the ways a run can fail, and many rows deliberately contain a second mistake,
  // to show which check comes first.
  clitest::TempDir dir;
  // An existing but empty regular file. It serves twice: as a device that is no terminal, and as a
  // program file without content.
  const std::string rows = dir.File("rows.csv");
  clitest::WriteFile(rows, "");
  // No such device exists, and that alone would end with 68. A row that uses it and expects 248 or
  // 2 therefore shows that the program file or the arguments are checked before the port is
  // opened.
  const std::string tty = dir.File("no-such-tty");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages;  // each somewhere in standard error
  } const cases[] = {
      {{"download", "--device", dir.File("no-such-tty")}, 68,
       {"COM ERROR! Device unavailable (ComError 68): no such file: " + dir.File("no-such-tty")}},
      {{"download", "--device", "/dev/null"}, 68, {"ComError 68", "not a terminal: /dev/null"}},  // a device, but no terminal
      {{"download", "--device", dir.Path()}, 68, {"ComError 68", "a directory: " + dir.Path()}},
      {{"download", "--device", rows}, 68, {"ComError 68", "not a terminal: " + rows + " is a regular file"}},
      // The control checks the program file before it opens the port.
      {{"download", "--device", tty, "--program", dir.File("none.txt")}, 248,
       {"ORVIK ERROR! Program file not found or invalid", "ComError 248",
        "the reader program file " + dir.File("none.txt") + " does not exist"}},
      {{"download", "--device", tty, "--program", rows}, 248, {"ComError 248", "the reader program file " + rows + " is empty"}},
      {{"init", "--device", tty, "--program", dir.File("none.txt")}, 248, {"ComError 248"}},
      // No box, and still the event.
      {{"download", "--device", tty, "--program", dir.File("none.txt"), "--no-error-box"}, 248, {"ComError 248"}},
      // An ID the control would refuse is bad usage, found before any row.
      {{"download", "--device", tty, "--id", "70000"}, 2, {"--id"}},
      {{"download", "--device", tty, "--id", "-1"}, 2, {"--id"}},
      {{"download", "--no-such-flag"}, 2, {"no-such-flag"}},
      {{"download", "--port", "5"}, 2, {"--port"}},
      {{"download", "--date-format", "9"}, 2, {"--date-format"}},
      {{"init", "--time-format", "6"}, 2, {"--time-format"}},
      {{"download", "--format", "xml"}, 2, {"--format"}},
      {{"init", "--output", dir.File("x.csv")}, 2, {"--output"}},  // an Initialize has no rows
      {{"download", "--program", dir.File("p.txt"), "--builtin-program"}, 2, {"excludes"}},
      {{"download", "--simulate", "--device", "/dev/ttyS0"}, 2, {"excludes"}},
      {{"download", "--generate", "3"}, 2, {"--simulate"}},  // a reader flag without a simulated reader
      {{"download", "--device", tty, "--output", dir.File("no-dir/rows.csv")}, 2, {"cannot open"}},
      {{"download", "--device", tty, "--snapshot", dir.File("no-dir/window.png")}, 2, {"--snapshot"}},
      {{"init", "--device", tty, "--trace", dir.File("no-dir/trace.txt")}, 2, {"trace"}},
      {{"download", "--simulate", "--clock", "9613051430"}, 2, {"--clock"}},
      {{"download", "--simulate", "--fault", "boom"}, 2, {"unknown kind"}},
      {{"help", "noSuchProperty"}, 2, {"no topic"}},
      {{}, 2, {"subcommand"}},
  };
  for (const Case& c : cases) {
    const auto r = RunOrvik(c.args, 20000);
    std::string joined;
    // The joined arguments only label the failure messages, since the rows of this table have no
    // names of their own.
    for (const auto& a : c.args) joined += a + " ";
    ASSERT_TRUE(r.finished) << joined;
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << joined << "\n" << r.err;
    // Bad usage and a failed exchange alike: one line says it all.
    EXPECT_EQ(Count(r.err, "\n"), 1u) << joined << "\n" << r.err;
    // Bad usage is found before any row, so not even the CSV header is out.
    if (c.status == 2) {
      // Standard output is checked for status 2 only. What a failed exchange may leave there is
      // the subject of AnEarlyFailureLeavesNoHeader.
      EXPECT_EQ(r.out, "") << joined;
    }
  }
}

// Runs orvik with its standard input and error on a pseudo-terminal of its
// own (its controlling terminal, as in a terminal window) and standard
// output on /dev/null. Returns when it exited or after timeoutMs.
struct TerminalRun {
  // Stays false after a time-out, and also when no terminal could be made or the program did not
  // start, so a test that expects false needs further evidence that the program ran.
  bool finished = false;
  int status = -1;
  std::string err;              // what it wrote to the terminal
  // Stays 0 when no complete line was seen or the run did not finish. A small value therefore
  // means something only together with finished and the text in err.
  double lineToExitSeconds = 0;  // from its first complete line to its exit
};

// Starts the program, then alternates between collecting what it writes and asking whether it has
// ended, until it ends or the deadline passes. Reading along the way matters: a terminal's buffer
// is limited, and a program that fills it would block in its next write.
TerminalRun RunOrvikOnATerminal(const std::vector<std::string>& args, int timeoutMs,
                                std::vector<std::string> environment = {}) {
  TerminalRun run;
  PseudoTerminal terminal;
  // Without a terminal the default result goes back, and its finished is false, which the callers'
  // ASSERT_TRUE then reports.
  if (terminal.Path().empty()) return run;
  const int master = terminal.Master();
  std::vector<std::string> argv{clitest::OrvikPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  clitest::ChildProgram orvik(
      argv, {.terminal = terminal.Path(), .out = clitest::ChildOutput::Null(), .environment = std::move(environment)});
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<Clock::time_point> firstLine;
  while (orvik.Started() && Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    // The wait of at most 10 ms also sets the pace of the loop, so the end of a silent program is
    // noticed about that soon without spinning.
    if (poll(&p, 1, 10) == 1 && (p.revents & POLLIN)) {
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) run.err.append(buf, static_cast<std::size_t>(n));
      // The time is taken once, when the first line feed has arrived; later lines leave it alone.
      // lineToExitSeconds is measured from here.
      if (!firstLine && run.err.find('\n') != std::string::npos) firstLine = Clock::now();
    }
    // Asked after the read, so that output which arrived in the same round is already in err when
    // the loop ends. A read that fails does not end the loop; only the program's end or the
    // deadline does.
    if (orvik.HasEnded()) {
      run.finished = true;
      run.status = orvik.Status();
      break;
    }
  }
  if (run.finished && firstLine)
    run.lineToExitSeconds = std::chrono::duration<double>(Clock::now() - *firstLine).count();
  // Closed explicitly because of the order of destruction: orvik is declared after terminal and
  // would be destroyed first, while the terminal was still open.
  terminal.Close();
  return run;
}

// At a terminal nobody has to press Enter: the failure is one line and the
// program is gone within a second of it. Only --interactive waits.
TEST(ErrorPaths, AFailureAtATerminalIsOneLineAndExitsAtOnce) {
  clitest::TempDir dir;
  // One case fails on the missing device. The other fails on the missing program file, which is
  // looked at before the device, so both kinds of error text are seen at a terminal.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"download", "--device", dir.File("ttyUSB9")},
           {"init", "--device", dir.File("ttyUSB9"), "--program", dir.File("none.txt")},
       }) {
    const TerminalRun r = RunOrvikOnATerminal(args, 10000);
    ASSERT_TRUE(r.finished) << args[0] << " still waits: " << r.err;
    EXPECT_NE(r.status, 0);
    // Checked together with the line count below: a run that wrote no complete line would have 0
    // here, but would then fail the count of one.
    EXPECT_LT(r.lineToExitSeconds, 1.0);
    // The terminal turns LF into CR LF.
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.err.find('\a'), std::string::npos) << "no beep";
    EXPECT_EQ(r.err.find("press Enter"), std::string::npos) << r.err;
  }
  // This run is expected to use up its whole time limit, so the limit is kept to 2 seconds.
  const TerminalRun waiting = RunOrvikOnATerminal(
      {"init", "--device", dir.File("ttyUSB9"), "--program", dir.File("none.txt"), "--interactive"}, 2000);
  // An unfinished run alone could also mean that the program never started. The prompt in the next
  // check shows that it did start and got as far as waiting.
  EXPECT_FALSE(waiting.finished) << "--interactive lets the box wait for Enter";
  EXPECT_NE(waiting.err.find("press Enter"), std::string::npos) << waiting.err;
}

// On a terminal the progress line says how many records have come and,
// while the record memory is read, about how long that has left.
TEST(MainJob, TheProgressLineCountsTheRecordsAndSaysTheTimeLeft) {
  clitest::TempDir dir;
  const TerminalRun r = RunOrvikOnATerminal(
      {"download", "--simulate", "--instant", "--fast", "--generate", "1000", "--output", dir.File("rows.csv")}, 60000,
      {"TERM=xterm"});
  ASSERT_TRUE(r.finished) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  // What the progress line showed at each redraw, oldest first.
  std::vector<std::string> drawn;
  std::string line;
  // Takes the terminal's stream apart at each CR and LF. In "\r\x1b[K  5 records\r" the first CR
  // ends an empty piece, which is dropped, and the second ends a piece that is kept as "  5
  // records". A piece with no CR or LF after it is not looked at.
  for (const char c : r.err) {
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // ESC [ K erases to the end of the line, so a piece that starts with it is a redraw of the
    // progress line. The sequence is three bytes long, hence substr(3).
    if (line.rfind("\x1b[K", 0) == 0) drawn.push_back(line.substr(3));
    line.clear();
  }
  const auto has = [&](const std::string& what) {
    return std::any_of(drawn.begin(), drawn.end(), [&](const std::string& d) { return d.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(has(" s left")) << r.err;
  // --generate 1000 makes this the final count. The two leading spaces keep a longer number that
  // ends in 1000 from matching.
  EXPECT_TRUE(has("  1000 records")) << r.err;
}

TEST(ErrorPaths, NoErrorBoxLeavesOnlyTheComErrorLine) {
  clitest::TempDir dir;
  const auto r = RunOrvik(
      {"download", "--device", dir.File("ttyUSB9"), "--program", dir.File("none.txt"), "--no-error-box"}, 20000);
  // The flag takes away the text of the box but not the failure: the status is the same 248 as
  // with the box.
  EXPECT_EQ(r.status, 248);
  EXPECT_EQ(r.err.find("ORVIK ERROR!"), std::string::npos) << r.err;
}

TEST(ErrorPaths, ABusyDeviceIs254) {
  SilentTerminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  // Another program holds the device, as the serial driver does.
  const int holder = open(terminal.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file, not to the path, so the program's own open of the same
  // terminal conflicts with this one. LOCK_NB makes the call fail at once if the lock cannot be
  // had, instead of hanging the test.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const auto r = RunOrvik({"download", "--device", terminal.Path()}, 20000);
  // Closed before the checks, because a failing ASSERT leaves the function at once and would skip
  // the close.
  close(holder);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 254) << r.err;
  EXPECT_NE(r.err.find("COM ERROR! Comm port already opened"), std::string::npos) << r.err;
  // The holder is named as `orvik ports` names it.
  EXPECT_NE(r.err.find("is already in use by " + std::to_string(getpid()) + " ("), std::string::npos) << r.err;
}

// A download that fails before the reader has answered leaves nothing: no
// output file with only a header (an empty one stays empty), no header on
// standard output before the error line.
TEST(ErrorPaths, AnEarlyFailureLeavesNoHeader) {
  clitest::TempDir dir;
  // Stays locked through the whole loop, for the case that expects 254. The terminal called idle
  // is free and could be opened, so the cases that name it must fail for another reason.
  SilentTerminal busy;
  ASSERT_FALSE(busy.Path().empty());
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int holder = open(busy.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  SilentTerminal idle;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {"no device", {"--device", dir.File("ttyUSB9")}, 68},
      {"not a serial device", {"--device", "/dev/null"}, 68},
      {"busy", {"--device", busy.Path()}, 254},
      {"no program file", {"--device", idle.Path(), "--program", dir.File("none.txt")}, 248},
      {"bad --id", {"--device", idle.Path(), "--id", "65536"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"download"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case runs three times: first with its rows going to standard output, then with --output
    // naming a file that does not exist, and then with one that exists and is empty.
    const auto toTerminal = RunOrvik(args, 20000);
    ASSERT_TRUE(toTerminal.finished);
    EXPECT_EQ(toTerminal.status, c.status) << toTerminal.err;
    EXPECT_EQ(toTerminal.out, "") << "a header before the error line";

    const std::string fresh = dir.File("fresh.csv");
    const std::string empty = dir.File("empty.csv");
    clitest::WriteFile(empty, "");
    for (const std::string& output : {fresh, empty}) {
      std::vector<std::string> withFile = args;
      withFile.insert(withFile.end(), {"--output", output});
      const auto r = RunOrvik(withFile, 20000);
      ASSERT_TRUE(r.finished);
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    // access() gives 0 for a file that exists, so any other result means that none was made. The
    // same name serves all the cases, and each of them therefore also relies on the earlier ones
    // having left nothing.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0) << "the output file was made";
    EXPECT_EQ(clitest::ReadFile(empty), "");
    // Opening the device is not enough to fail this; a single character sent to it is.
    EXPECT_EQ(idle.Received(), "");
  }
  close(holder);
}

TEST(ErrorPaths, ASilentReaderIs255AfterTheRetryAllowance) {
  SilentTerminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  // A steady clock, so that a change of the system time during the wait cannot falsify the
  // measured length.
  const auto start = std::chrono::steady_clock::now();
  // A time-out below 5 s counts as 5: the unlock is sent 6 times, 2 s apart.
  const auto r = RunOrvik({"download", "--device", terminal.Path(), "--timeout", "1", "--id", "300"}, 40000);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("COM ERROR! Orvik reader time-out"), std::string::npos) << r.err;
  // 300 is 0x12C, sent as eight digits and ended by CR LF. Received() holds everything sent during
  // the run, so the count covers all the attempts.
  EXPECT_EQ(Count(terminal.Received(), "I 0000012C\r\n"), 6u);
  // Six attempts 2 seconds apart have five gaps between them, which makes 10 seconds before the
  // last attempt gets its own wait. Only the lower bound is checked; the 40 second limit of the
  // run is the upper one.
  EXPECT_GT(seconds, 10.0);
  EXPECT_EQ(r.out, "") << "no rows, and no header: the reader never answered";
}

// A program file is never half loaded. One saved with lone line feeds (the
// control would read it as one long line) is refused by the program before
// any output or port is opened, with one line saying how to convert it; one
// of more than 50 program lines fails the control's preparation with 248;
// in neither case does a character reach the reader.
TEST(ErrorPaths, AProgramFileThatWouldLoadInPartIsRefusedBeforeAnythingIsSent) {
  clitest::TempDir dir;
  // One line more than a program may have. The lines are well formed, from "W 0B00.01:00" for 0 to
  // "W 0B32.01:32" for 50, so their number is the only reason to refuse the file.
  std::string fiftyOne;
  for (int i = 0; i < 51; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "W %04X.01:%02X\r\n", 0x0B00 + i, i);
    fiftyOne += line;
  }
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::vector<std::string> messages;
  } const cases[] = {
      {"lf.txt", "W 0B00.01:00\nW 080B.02:8080\n", 2, {"lone line feed", "sed -i 's/$/\\r/'", "unix2dos"}},
      // One lone line feed joins two lines just the same.
      {"mixed.txt", "W 0B00.01:00\r\nW 080B.02:8080\nW 0843.01:03\r\n", 2, {"lone line feed"}},
      {"fifty-one.txt", fiftyOne, 248,
       {"ORVIK ERROR! Program file not found or invalid", "ComError 248", "more than 50 program lines (the 51st is line 51)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clitest::WriteFile(dir.File(c.name), c.bytes);
    // A new terminal for each case, so that Received() cannot contain anything from the case
    // before.
    SilentTerminal terminal;
    ASSERT_FALSE(terminal.Path().empty());
    const std::string output = dir.File(std::string(c.name) + ".csv");
    const auto r =
        RunOrvik({"download", "--device", terminal.Path(), "--program", dir.File(c.name), "--output", output}, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    EXPECT_EQ(terminal.Received(), "") << "the reader heard something";
    // The message tells the user how to convert the file; the program must not have converted it
    // itself.
    EXPECT_EQ(clitest::ReadFile(dir.File(c.name)), c.bytes) << "the program file changed";
    if (c.status == 2) {
      EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
      EXPECT_NE(access(output.c_str(), F_OK), 0) << "the output file was created";
    }
  }
  // The same lines with CR LF, or with lone CRs, load.
  for (const char* ends : {"\r\n", "\r"}) {
    const std::string path = dir.File("good.txt");
    clitest::WriteFile(path, std::string("W 0B00.01:00") + ends + "W 080B.02:8080" + ends);
    const auto r = RunOrvik({"init", "--simulate", "--instant", "--program", path}, 30000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(ErrorPaths, ThePlaceholderBuiltInProgramIsRefusedForARealReader) {
  // With a genuine table there is no placeholder to refuse, so the test has nothing to check in
  // such a build.
  if (BuiltInProgramIsGenuine()) GTEST_SKIP() << "built with a genuine program table";
  SilentTerminal terminal;
  for (const char* command : {"init", "download"}) {
    const auto r = RunOrvik({command, "--builtin-program", "--device", terminal.Path()}, 20000);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("placeholder"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.out, "") << "no rows, not even the header";
  }
  // Read after the loop, so one check covers both commands.
  EXPECT_EQ(terminal.Received(), "") << "nothing was sent to the reader";
}

// The flags a --help text lists in its option column, in order.
std::vector<std::string> ListedFlags(const std::string& help) {
  // Reads the help text line by line and keeps the long name of each option. From "  -o,--output
  // TEXT" it takes "--output"; an option with only a short name is left out.
  std::vector<std::string> flags;
  for (const std::string& line : Lines(help)) {
    std::size_t at = line.find_first_not_of(' ');
    // Skips blank lines, headings that start in the first column, and indented text that does not
    // begin with a dash.
    if (at == std::string::npos || at == 0 || line[at] != '-') continue;
    // In "  -h,--help" the dash is at 2, the letter at 3 and the comma at 4, so adding 3 moves to
    // the long name at 5. The size test comes first so that the two characters after the dash
    // exist.
    if (line.size() > at + 2 && line[at + 1] != '-' && line[at + 2] == ',') at += 3;  // -h,--help  -o,--output
    if (line.compare(at, 2, "--") != 0) continue;
    // The name ends at the first character that cannot belong to it, such as a space. If there is
    // none, end is npos and substr takes the rest of the line.
    const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
    flags.push_back(line.substr(at, end - at));
  }
  return flags;
}

// Takes the names from the program's own --help, so the tests that use them cover a new subcommand
// without being changed.
std::vector<std::string> SubcommandNames() {
  const auto r = RunOrvik({"--help"}, 10000);
  std::vector<std::string> names;
  bool inList = false;
  for (const std::string& line : Lines(r.out)) {
    if (line == "Subcommands:") {
      inList = true;
    } else if (inList && line.size() > 2 && line[0] == ' ') {
      // A list line is indented by two spaces, and the name runs to the next space: in "  download
      // ..." that space is at 10, which gives 8 characters. If no space follows, the rest of the
      // line is the name.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// Writes a flag as the manual page's source spells it, with each hyphen escaped: "--no-status"
// becomes "\-\-no\-status". A search for the plain spelling would not find it there.
std::string Roff(const std::string& flag) {
  std::string out;
  for (char c : flag) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The manual page is written from the program's own option definitions;
// this reads the two back and compares them, subcommand by subcommand.
TEST(ManPage, ListsEveryFlagThatHelpLists) {
  const std::string page = clitest::ReadFile(ORVIK_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << ORVIK_MAN_PAGE;
  const std::vector<std::string> commands = SubcommandNames();
  // Guards the loop below, which would pass without checking anything if the list of subcommands
  // came back empty.
  ASSERT_GE(commands.size(), 5u);
  for (const std::string& command : commands) {
    const auto section = page.find(".SS \"orvik " + command + "\"");
    ASSERT_NE(section, std::string::npos) << "no section for " << command;
    // Cuts the text off at the next subsection, so that a flag described under another subcommand
    // does not count for this one. For the last subsection the search gives npos, and the rest of
    // the page is taken.
    const std::string text = page.substr(section, page.find(".SS ", section + 1) - section);
    const auto help = RunOrvik({command, "--help"}, 10000);
    const std::vector<std::string> flags = ListedFlags(help.out);
    EXPECT_FALSE(flags.empty()) << command;
    for (const std::string& flag : flags) {
      // A flag counts when it follows ".B " or a comma and is itself followed by a space or the
      // end of the line. The closing character matters: without it "--output" would be found
      // inside "--output-dir".
      const bool named = text.find(".B " + Roff(flag) + "\n") != std::string::npos ||
                         text.find(".B " + Roff(flag) + " ") != std::string::npos ||
                         text.find(", " + Roff(flag) + "\n") != std::string::npos ||
                         text.find(", " + Roff(flag) + " ") != std::string::npos;
      EXPECT_TRUE(named) << "orvik " << command << " " << flag;
    }
  }
  // The flags that belong to no subcommand may be described anywhere in the page, so all of it is
  // searched.
  for (const std::string& flag : ListedFlags(RunOrvik({"--help"}, 10000).out)) {
    EXPECT_NE(page.find(Roff(flag)), std::string::npos) << flag;
  }
  EXPECT_EQ(RunOrvik({"--version"}, 10000).out, "orvik " ORVIK_VERSION ", control 1.1\n");
}

// The SYNOPSIS names every subcommand the program has, and none it has not.
TEST(ManPage, TheSynopsisNamesEverySubcommand) {
  const std::string page = clitest::ReadFile(ORVIK_MAN_PAGE);
  const auto from = page.find(".SH SYNOPSIS\n");
  ASSERT_NE(from, std::string::npos);
  const std::string synopsis = page.substr(from, page.find(".SH ", from + 1) - from);
  const std::vector<std::string> commands = SubcommandNames();
  for (const std::string& command : commands) {
    // Two forms are accepted: the bare name on a .B line, and a .BR line where arguments follow
    // the name inside the quotes.
    const bool named = synopsis.find(".B orvik " + command + "\n") != std::string::npos ||
                       synopsis.find(".BR \"orvik " + command + " ") != std::string::npos;
    EXPECT_TRUE(named) << "orvik " << command << " is missing from the SYNOPSIS";
  }
  for (const std::string& line : Lines(synopsis)) {
    // The opposite direction: a .B line must name a real subcommand. The --version line is left
    // out because it shows an option.
    if (line.rfind(".B orvik ", 0) != 0 || line == ".B orvik \\-\\-version") continue;
    // ".B orvik " is 9 characters long, so the rest of the line is the name, and it has to match
    // one exactly.
    const std::string named = line.substr(9);
    EXPECT_NE(std::find(commands.begin(), commands.end(), named), commands.end()) << "no subcommand " << named;
  }
}

// `cmake --install` into a staging folder: the program runs from there,
// from outside the build tree, finding its library, help file and the
// simulated reader's path as an installed program would.
TEST(Install, AStagedTreeRunsADownloadFromOutsideTheBuild) {
  clitest::TempDir dir;
  const std::string stage = dir.File("stage");
  // DESTDIR is put in front of the prefix, so the files land under stage + "/usr" and the real
  // /usr is not touched.
  const auto install = clitest::RunProgram({ORVIK_CMAKE, "--install", ORVIK_BUILD_DIR, "--prefix", "/usr"}, 120000,
                                           {.environment = {"DESTDIR=" + stage}});
  ASSERT_TRUE(install.finished) << install.out << install.err;
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"/usr/bin/orvik", "/usr/lib/orvik/liborvik.so", "/usr/lib/orvik/liborvik.HLP",
                           "/usr/share/man/man1/orvik.1", "/usr/share/bash-completion/completions/orvik"}) {
    EXPECT_EQ(access((stage + file).c_str(), F_OK), 0) << file;
  }
  // Started by its staged path and not through RunOrvik, which would run the program under test
  // from its usual place.
  clitest::ChildProgram download({stage + "/usr/bin/orvik", "download", "--simulate", "--instant"});
  ASSERT_TRUE(download.Started());
  ASSERT_TRUE(download.Finish(60000));
  EXPECT_EQ(download.Status(), 0) << download.Err();
  // The header and the eight sample rows.
  EXPECT_EQ(Lines(download.Out()).size(), 9u) << download.Out();
  // A topic comes from the help file, so this succeeds only if the staged program finds one.
  clitest::ChildProgram help({stage + "/usr/bin/orvik", "help", "vStart"});
  ASSERT_TRUE(help.Finish(10000));
  EXPECT_EQ(help.Status(), 0) << help.Err();
}

TEST(Help, ASubcommandsNameShowsItsOwnHelp) {
  const auto viaHelp = RunOrvik({"help", "download"}, 10000);
  EXPECT_EQ(viaHelp.status, 0) << viaHelp.err;
  EXPECT_NE(viaHelp.out.find("Usage: orvik download"), std::string::npos) << viaHelp.out;
  // Only the lists of flags are compared, in order; the wording around them is left free.
  EXPECT_EQ(ListedFlags(viaHelp.out), ListedFlags(RunOrvik({"download", "--help"}, 10000).out));
}

TEST(Help, EveryFlagNamesThePropertyItSets) {
  struct Flag {
    const char* flag;
    // The text that must appear in the flag's description. For --device it is "device table",
    // which is not the name of a property.
    const char* property;
  } const flags[] = {
      {"--port", "vCommPort"},         {"--device", "device table"},   {"--id", "vID"},
      {"--timeout", "vTimeOut"},       {"--date-format", "vFormatDate"}, {"--time-format", "vFormatTime"},
      {"--program", "vProgFileName"},  {"--builtin-program", "vLoadProgram"}, {"--no-status", "vShowStatus"},
      {"--no-error-box", "vShowErrors"},
  };
  for (const char* command : {"download", "init"}) {
    const auto r = RunOrvik({command, "--help"}, 10000);
    EXPECT_EQ(r.status, 0);
    const auto lines = Lines(r.out);
    for (const Flag& f : flags) {
      // A long option line has its description on the next line.
      bool found = false;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The space after the flag keeps a longer flag with the same beginning from matching.
        if (lines[i].rfind(std::string("  ") + f.flag + " ", 0) != 0) continue;
        // Joins the option's line with the one below it, so the property and the word "default"
        // are found on either. The test of i + 1 covers an option on the last line of the help.
        const std::string text = lines[i] + (i + 1 < lines.size() ? lines[i + 1] : "");
        found = text.find(f.property) != std::string::npos && text.find("default") != std::string::npos;
      }
      EXPECT_TRUE(found) << command << " " << f.flag << " with " << f.property << " and its default:\n" << r.out;
    }
  }
}

TEST(Help, TopicsComeFromTheHelpFileBesideTheLibrary) {
  clitest::TempDir dir;
  // A small help file with its own title and topics, so the expected output does not depend on the
  // wording of the control's real help.
  clitest::WriteFile(dir.File("libcontrol.HLP"),
                     "@title Test Help\n@index\nThe index.\n@topic vStart\nvStart starts things.\n"
                     "@topic ComEnd\nComEnd ends them.\n");
  // Only the path is used: no library is written there. The help must therefore find its .HLP file
  // from the name alone, without loading the library.
  const std::string library = dir.File("libcontrol.so");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
  } const cases[] = {
      {{"help", "vStart"}, 0, "vStart starts things.\n"},
      {{"help", "VSTART"}, 0, "vStart starts things.\n"},  // any case finds the key
      {{"help", "ComEnd"}, 0, "ComEnd ends them.\n"},
      {{"help", "vID"}, 2, ""},
  };
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--library", library});
    const auto r = RunOrvik(args, 10000);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The whole output is compared, so the text of the next topic must not run into this one. vID
    // is not in this file, which gives 2 and an empty output.
    EXPECT_EQ(r.out, c.out);
  }
  // Without a topic: the subcommands first, then the control's index.
  const auto index = RunOrvik({"help", "--library", library}, 10000);
  EXPECT_EQ(index.status, 0) << index.err;
  const std::string topics = "The control's topics (orvik help TOPIC):\nTest Help\n\nThe index.\n";
  // Stops the test here if the ending is different, because the subtraction below would wrap
  // around if the output were shorter than topics.
  ASSERT_TRUE(index.out.ends_with(topics)) << index.out;
  const std::string listed = index.out.substr(0, index.out.size() - topics.size());
  for (const std::string& command : SubcommandNames())
    EXPECT_NE(listed.find("\n  " + command + " "), std::string::npos) << command << " in:\n" << index.out;
  const auto missing = RunOrvik({"help", "vStart", "--library", dir.File("other.so")}, 10000);
  // A help file that is missing gives 1, unlike a topic that is missing from a file that was
  // found, which gives 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("other.HLP"), std::string::npos) << missing.err;
}

TEST(ErrorPaths, AControlLibraryThatCannotBeLoadedIsNamedOnceWithItsReason) {
  clitest::TempDir dir;
  const std::string library = dir.File("libmissing.so");
  // Commands that need the control library. The watch row also names a device that does not exist,
  // so its status shows that the library is reported first.
  const std::vector<std::string> commands[] = {
      {"download", "--simulate"},
      {"init", "--simulate"},
      {"about"},
      {"watch", "--output-dir", dir.Path(), "--device", dir.File("no-such-tty")},
  };
  // Taken by value because --library is added to the arguments of each run.
  for (std::vector<std::string> args : commands) {
    const std::string name = args.front();
    args.insert(args.end(), {"--library", library});
    const auto r = RunOrvik(args, 10000);
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    const std::size_t first = r.err.find("cannot load the control library " + library + ": ");
    EXPECT_NE(first, std::string::npos) << name << ": " << r.err;
    // Looks for a second mention after the first. If there was no first one, npos + 1 wraps round
    // to 0 and the whole text is searched.
    EXPECT_EQ(r.err.find("cannot load the control library", first + 1), std::string::npos) << name << ": " << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << name << ": " << r.err;
  }
}

TEST(Help, TheControlsOwnHelpFileHasEveryPropertyAndEvent) {
  for (const char* name : {"vFormatDate", "vFormatTime", "vCommPort", "BorderStyle", "vStart", "vID", "vTimeOut",
                           "vShowStatus", "vShowErrors", "vLoadProgram", "(About)", "vProgFileName", "ComInput",
                           "ComError", "ComEnd"}) {
    // No --library is given, so the help file read is the one that belongs to the program's
    // default library.
    const auto r = RunOrvik({"help", name}, 10000);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  }
}

TEST(Ports, ListsWhatIsThereAndSucceeds) {
  const auto r = RunOrvik({"ports"}, 10000);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  // The test makes no assumption about the machine: with no devices the output has no lines and
  // the loop checks nothing, but the status must still be 0.
  for (const std::string& line : Lines(r.out)) EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
}

TEST(Ports, JsonIsOneObjectADeviceAndAnUnknownFormatIsAUsageError) {
  const auto r = RunOrvik({"ports", "--format", "json"}, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : Lines(r.out)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    // This also catches a line that is not valid JSON, since a discarded value is not an object.
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_EQ(j["path"].get<std::string>().rfind("/dev/", 0), 0u) << line;
    // The three lists have to be arrays even for a device that has no links and no holder, so a
    // reader of the output need not test for null or for a missing key.
    EXPECT_TRUE(j["by_id"].is_array() && j["by_path"].is_array() && j["held_by"].is_array()) << line;
  }
  const auto bad = RunOrvik({"ports", "--format", "xml"}, 10000);
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty()) << bad.out;
}

}  // namespace
