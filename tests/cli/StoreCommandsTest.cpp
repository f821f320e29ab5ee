// `orvik downloads` and `orvik export` over a database: stored texts
// (device, station) that hold control characters, as a device name or a
// host name can (a terminal sees them escaped, a pipe gets the exact
// bytes); the moments --since takes; what --db refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/InputRow.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ResultAssertions.h"

namespace {

constexpr char kDevice[] = "/dev/ttyUSB0\x1b]0;owned\x07";
constexpr char kStation[] = "host\x1b[2J\r\nforged line";

class StoredTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
    ASSERT_TRUE(Succeeded(db));
    Result<std::unique_ptr<store::RecordSink>> sink = (*db)->StartDownload({300, kDevice, kStation});
    ASSERT_TRUE(Succeeded(sink));
    ASSERT_TRUE(Succeeded((*sink)->Finish(store::DownloadEnd{})));
  }

  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
};

TEST_F(StoredTextTest, DownloadsOnATerminalShowsControlCharactersEscaped) {
  PseudoTerminal terminal(O_NONBLOCK);
  ASSERT_FALSE(terminal.Path().empty());
  clitest::ChildProgram orvik({clitest::OrvikPath(), "downloads", "--db", path},
                              {.terminal = terminal.Path(), .out = clitest::ChildOutput::File(terminal.Path())});
  ASSERT_TRUE(orvik.Started()) << orvik.Err();
  ASSERT_TRUE(orvik.Finish(20000));
  EXPECT_EQ(orvik.Status(), 0);
  const std::string shown = terminal.Received();
  EXPECT_NE(shown.find("/dev/ttyUSB0\\x1B]0;owned\\x07"), std::string::npos) << shown;
  EXPECT_NE(shown.find("host\\x1B[2J\\r\\nforged line"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
  EXPECT_EQ(shown.find('\a'), std::string::npos);
}

TEST_F(StoredTextTest, DownloadsThroughAPipeKeepsTheStoredBytes) {
  const clitest::RunResult r = clitest::RunOrvik({"downloads", "--db", path}, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(kDevice) + ", " + kStation), std::string::npos) << r.out;
}

// A database of three records, read by `orvik export` in a zone two hours
// ahead of UTC, so that a zone that is ignored or a time that is not
// compared shows in the count.
class ExportBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
    ASSERT_TRUE(Succeeded(db));
    Result<std::unique_ptr<store::RecordSink>> sink = (*db)->StartDownload({300, "/dev/ttyUSB0", "station"});
    ASSERT_TRUE(Succeeded(sink));
    int n = 0;
    for (const char* ts : {"2025-06-02T08:00:00", "2025-06-02T12:30:00", "2025-06-03T09:00:00"}) {
      store::InputRow row;
      row.type = 1;
      row.timestamp = ts;
      row.date = row.timestamp.substr(0, 10);
      row.time = row.timestamp.substr(11);
      row.record = "ITEM-" + std::to_string(++n);
      ASSERT_TRUE(Succeeded((*sink)->Write(row)));
    }
    ASSERT_TRUE(Succeeded((*sink)->Finish(store::DownloadEnd{})));
  }

  clitest::RunResult Export(const std::vector<std::string>& options) const {
    std::vector<std::string> argv{clitest::OrvikPath(), "export"};
    argv.insert(argv.end(), options.begin(), options.end());
    return clitest::RunProgram(argv, 20000, {.environment = {"TZ=ORV-2"}});
  }

  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
};

TEST_F(ExportBoundsTest, SinceTakesIsoMomentsWithTheirTimeAndZone) {
  struct Case {
    const char* since;
    const char* records;  // the last line, on standard error
  } const cases[] = {
      {"2025-06-02", "orvik export: 3 records"},
      {"2025-06-02 12:00", "orvik export: 2 records"},
      {"2025-06-02T12:30:01", "orvik export: 1 record"},
      {"2025-06-02T12:00Z", "orvik export: 1 record"},       // 14:00 here
      {"2025-06-02T12:00+02:00", "orvik export: 2 records"},  // 12:00 here
      {"2025-06-03T06:00-01:00", "orvik export: 1 record"},   // 09:00 here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since);
    const clitest::RunResult r = Export({"--db", path, "--since", c.since});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = clitest::Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.records) << r.err;
  }
}

TEST_F(ExportBoundsTest, AnythingElseIsBadUsageNamingTheForms) {
  for (const char* since : {"yesterday", "2025-13-45", "2025-6-2", "06/02/2025", "2025-06-02T12:00+2"}) {
    SCOPED_TRACE(since);
    const clitest::RunResult r = Export({"--db", path, "--since", since});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = clitest::Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("2025-06-02T08:30"), std::string::npos) << r.err;
    EXPECT_NE(lines[0].find("+02:00"), std::string::npos) << r.err;
  }
}

TEST_F(ExportBoundsTest, AMistypedSchemeOrADirectoryIsNoDatabase) {
  const std::string subfolder = dir.File("sub");
  ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
  struct Case {
    std::string db;
    const char* said;
  } const cases[] = {
      {"postgress://localhost/scans", "'postgress://' is not a database scheme"},
      {"mysql://localhost/scans", "'mysql://' is not a database scheme"},
      {subfolder, "is a directory"},
      {dir.File("new/"), "is a directory"},
      {path + "/", "is a directory"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"export", "downloads"}) {
      SCOPED_TRACE(std::string(command) + " --db " + c.db);
      const clitest::RunResult r = clitest::RunOrvik({command, "--db", c.db}, 20000);
      ASSERT_TRUE(r.finished);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
  }
  // Nothing was made under the mistyped names.
  EXPECT_FALSE(std::filesystem::exists(dir.File("new")));
  const clitest::RunResult fine = clitest::RunOrvik({"downloads", "--db", path}, 20000);
  EXPECT_EQ(fine.status, 0) << fine.err;
}

}  // namespace
