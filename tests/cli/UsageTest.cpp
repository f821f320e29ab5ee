// What the program refuses before it touches anything: numbers that are not
// plain decimal numbers in their range, a reader's device nobody named, an
// empty value where a device or a database belongs. Each refusal is one line
// and status 2, with nothing written, created or opened.
#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace {

using clitest::Lines;
using clitest::RunOrvik;

// What a directory holds, by name.
std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

struct Refusal {
  std::vector<std::string> args;
  const char* says;  // somewhere in the one line
};

// Runs each case and expects it refused as bad usage: status 2, one line on
// standard error, nothing on standard output, nothing made in `dir`.
void ExpectRefused(const std::vector<Refusal>& cases, const clitest::TempDir& dir) {
  for (const Refusal& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "'" + a + "' ";
    const clitest::RunResult r = RunOrvik(c.args, 10000);
    ASSERT_TRUE(r.finished) << joined;
    EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{}) << joined << "made something";
  }
}

// Every numeric option takes a plain decimal number in its range, and
// nothing else: not hex or octal (010 is ten), no sign where none belongs,
// no blanks, no fraction, nothing that overflows into a valid value.
TEST(Usage, NumbersArePlainDecimalNumbersInTheirRange) {
  clitest::TempDir dir;
  const std::string db = dir.File("scans.db");
  const std::string tty = dir.File("ttyUSB0");
  const std::vector<std::string> download{"download", "--device", tty, "--db", db, "--trace", dir.File("t.txt")};
  auto with = [](std::vector<std::string> head, std::initializer_list<std::string> tail) {
    head.insert(head.end(), tail);
    return head;
  };
  const std::vector<Refusal> cases{
      // export's download number: 1 and up; 0 would silently mean "every download"
      {{"export", "--db", db, "--download", "0"}, "--download"},
      {{"export", "--db", db, "--download", "99999999999999999999"}, "--download"},  // past 64 bits
      {{"export", "--db", db, "--download", "-1"}, "--download"},
      {{"export", "--db", db, "--download", "0x10"}, "--download"},
      {{"export", "--db", db, "--download", " 5"}, "--download"},
      {{"export", "--db", db, "--download", "+5"}, "--download"},
      {{"export", "--db", db, "--download", "5 "}, "--download"},
      {{"export", "--db", db, "--download", "1.5"}, "--download"},
      {{"export", "--db", db, "--download", ""}, "--download"},
      {{"export", "--db", db, "--reader", "65536"}, "--reader"},
      {{"export", "--db", db, "--reader", "18446744073709551616"}, "--reader"},  // wraps to 0 in 64 bits
      // the control's properties
      {with(download, {"--port", "0x1"}), "--port"},
      {with(download, {"--port", "5"}), "--port"},
      {with(download, {"--date-format", "010"}), "--date-format"},  // ten, not octal eight
      {with(download, {"--time-format", "6"}), "--time-format"},
      {with(download, {"--timeout", "2147483648"}), "--timeout"},  // past vTimeOut's 32 bits
      {with(download, {"--timeout", "4294967301"}), "--timeout"},  // would wrap to 5
      // a reader ID is 0-65535: refused before any row, not by the control after the header
      {with(download, {"--id", "-1"}), "--id"},
      {with(download, {"--id", "65536"}), "--id"},
      {with(download, {"--id", "1e3"}), "--id"},
      {{"init", "--device", tty, "--trace", dir.File("t.txt"), "--id", "-1"}, "--id"},
      {{"download", "--simulate", "--reader-id", "4294967296"}, "--reader-id"},
      {{"download", "--simulate", "--generate", "0x10"}, "--generate"},
      {{"watch", "--device", tty, "--db", db, "--every", "0x10"}, "--every"},
      {{"watch", "--device", tty, "--db", db, "--id", " 1"}, "--id"},
      {{"watch", "--device", tty, "--db", db, "--id", "-1"}, "--id"},
      {{"simulate", "--start-page", "64"}, "--start-page"},
      {{"simulate", "--record-length", "0x10"}, "--record-length"},
  };
  ExpectRefused(cases, dir);
}

// The numbers that are meant still go through, as decimal.
TEST(Usage, PlainNumbersWithLeadingZerosAreDecimal) {
  clitest::TempDir dir;
  const clitest::RunResult r = RunOrvik(
      {"download", "--simulate", "--instant", "--id", "0300", "--date-format", "04", "--time-format", "05"}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  // 300 went to the simulated reader and to the unlock alike, and the rows
  // carry format 4 (yyyymmdd) and 5 (hhmmss).
  ASSERT_GE(Lines(r.out).size(), 2u) << r.out;
  EXPECT_EQ(Lines(r.out)[1], "0,20250602,083000,");
}

// No device is opened that the user did not name: an exchange needs
// --device, an explicit --port (the platform's device table) or
// --simulate, and an empty device, database or file is refused, not read as
// "the default" or "none".
TEST(Usage, AnEmptyOrMissingDeviceDatabaseOrFileIsRefused) {
  clitest::TempDir dir;
  const std::string db = dir.File("scans.db");
  const std::string trace = dir.File("t.txt");
  const std::vector<Refusal> cases{
      {{"download", "--db", db, "--trace", trace}, "--device"},
      {{"init", "--trace", trace}, "--device"},
      {{"download", "--device", "", "--db", db, "--trace", trace}, "--device"},
      {{"init", "--device", "", "--trace", trace}, "--device"},
      {{"download", "--port", "2", "--device", "", "--trace", trace}, "--device"},
      // with a reader at hand, an empty database is still no database
      {{"download", "--simulate", "--instant", "--db", "", "--trace", trace}, "--db"},
      {{"download", "--device", dir.File("ttyUSB0"), "--db", "", "--trace", trace}, "--db"},
      {{"watch", "--device", "", "--db", db}, "--device"},
      {{"watch", "--device", dir.File("ttyUSB0"), "--db", ""}, "--db"},
      {{"watch", "--device", dir.File("ttyUSB0"), "--device", "", "--db", db}, "--device"},
      {{"export", "--db", ""}, "--db"},
      {{"downloads", "--db", ""}, "--db"},
      // nor is an empty file any file
      {{"download", "--simulate", "--instant", "--output", "", "--trace", trace}, "--output"},
      {{"download", "--simulate", "--instant", "--snapshot", "", "--trace", trace}, "--snapshot"},
      {{"init", "--simulate", "--instant", "--program", "", "--trace", trace}, "--program"},
      {{"download", "--simulate", "--instant", "--transcript", "", "--trace", trace}, "--transcript"},
      {{"watch", "--device", dir.File("ttyUSB0"), "--db", db, "--status", ""}, "--status"},
      {{"about", "--snapshot", ""}, "--snapshot"},
      {{"help", "vStart", "--library", ""}, "--library"},
  };
  ExpectRefused(cases, dir);
}

// -q leaves standard error to the errors: not the end line, not the tally
// of a database.
TEST(Usage, QuietPrintsNothingButErrors) {
  clitest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    bool says;  // an error line is expected
  } const cases[] = {
      {{"download", "--simulate", "--instant", "-q"}, 0, false},
      // nor the database's tally of new and held records
      {{"download", "--simulate", "--instant", "-q", "--db", dir.File("scans.db")}, 0, false},
      {{"init", "--simulate", "--instant", "-q"}, 0, false},
      {{"download", "--simulate", "--instant", "-q", "--program", dir.File("none.txt")}, 248, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    const clitest::RunResult r = RunOrvik(c.args, 60000);
    ASSERT_TRUE(r.finished) << joined;
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_EQ(Lines(r.err).size(), c.says ? 1u : 0u) << joined << "\n" << r.err;
  }
}

}  // namespace
