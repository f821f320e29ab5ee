// `orvik downloads` and `orvik export` over a database: stored texts
// (device, station) that hold control characters, as a device name or a
// host name can (a terminal sees them escaped, a pipe gets the exact
// bytes); the moments --since takes; what --db refuses; where each exported
// row comes from; an export that fails or is stopped part way leaving its
// file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/InputRow.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ResultAssertions.h"

namespace {

// The first text holds an OSC sequence (ESC ] 0 ; ... BEL), which sets a terminal's window title;
// the second a clear-screen sequence and a line break that would start a line of its own in a
// listing. Neither `]` nor `[` is a hex digit, so each \x1b escape ends where it should.
constexpr char kDevice[] = "/dev/ttyUSB0\x1b]0;owned\x07";
constexpr char kStation[] = "host\x1b[2J\r\nforged line";

// Stores one finished download with no records in it: the device and station texts belong to the
// download itself, so the tests need nothing more than its line in the listing.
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
  // Built from `dir`, so it has to stay declared after it; members are initialised in the order of
  // declaration. The other fixtures here rely on the same order.
  std::string path = dir.File("scans.db");
};

TEST_F(StoredTextTest, DownloadsOnATerminalShowsControlCharactersEscaped) {
  PseudoTerminal terminal(O_NONBLOCK);
  ASSERT_FALSE(terminal.Path().empty());
  // Standard output is opened on the pseudo-terminal's own path, so the program finds a terminal
  // there and takes its escaping path. The next test runs the same command without one.
  clitest::ChildProgram orvik({clitest::OrvikPath(), "downloads", "--db", path},
                              {.terminal = terminal.Path(), .out = clitest::ChildOutput::File(terminal.Path())});
  ASSERT_TRUE(orvik.Started()) << orvik.Err();
  ASSERT_TRUE(orvik.Finish(20000));
  EXPECT_EQ(orvik.Status(), 0);
  const std::string shown = terminal.Received();
  // The doubled backslashes stand for visible text: ESC is expected as the four characters \x1B
  // with upper-case digits, while CR and LF come out as \r and \n.
  EXPECT_NE(shown.find("/dev/ttyUSB0\\x1B]0;owned\\x07"), std::string::npos) << shown;
  EXPECT_NE(shown.find("host\\x1B[2J\\r\\nforged line"), std::string::npos) << shown;
  // Finding the escaped form above doesn't rule out a raw copy elsewhere in the output, so the
  // absence of ESC and BEL is checked separately.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
  EXPECT_EQ(shown.find('\a'), std::string::npos);
}

TEST_F(StoredTextTest, DownloadsThroughAPipeKeepsTheStoredBytes) {
  const clitest::RunResult r = clitest::RunOrvik({"downloads", "--db", path}, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  // The listing joins device and station with a comma and a space. Searching for both as one
  // string shows that no byte of either was altered, the CR LF inside the station included.
  EXPECT_NE(r.out.find(std::string(kDevice) + ", " + kStation), std::string::npos) << r.out;
}

// A database of three records, read by `orvik export` in a zone two hours
// ahead of UTC, so that a zone that is ignored or a time that is not
// compared shows in the count.
class ExportBoundsTest : public ::testing::Test {
 protected:
  // The three moments are spaced so that each bound in the tests splits them differently: two on 2
  // June, at 08:00 and 12:30, and one on 3 June at 09:00. They carry no zone of their own and are
  // read as local time.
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
      // An ISO timestamp has its date in the first 10 characters and a T at index 10, so
      // "2025-06-02T08:00:00" gives "2025-06-02" here and "08:00:00" from index 11 on.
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
    // POSIX writes TZ offsets with the sign reversed, positive to the west, so ORV-2 means two
    // hours ahead of UTC. It is set for the child alone and makes the counts independent of the
    // machine's zone.
    return clitest::RunProgram(argv, 20000, {.environment = {"TZ=ORV-2"}});
  }

  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
};

TEST_F(ExportBoundsTest, SinceTakesIsoMomentsWithTheirTimeAndZone) {
  // A bare date counts from its midnight, so all three records pass. 12:30:01 is one second after
  // the second record and leaves only the third. In the last case 06:00-01:00 is 07:00 UTC, 09:00
  // here, exactly the third record's time: it still counts, so the bound is inclusive.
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
  // In turn: a word, a month and day out of range, missing zero padding, another order with
  // slashes, and a zone offset that lacks its two-digit hour and minutes.
  for (const char* since : {"yesterday", "2025-13-45", "2025-6-2", "06/02/2025", "2025-06-02T12:00+2"}) {
    SCOPED_TRACE(since);
    const clitest::RunResult r = Export({"--db", path, "--since", since});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = clitest::Lines(r.err);
    ASSERT_FALSE(lines.empty());
    // The first error line has to show the user a moment with a time and a zone offset as
    // examples, so changing the wording of that message may break these two checks.
    EXPECT_NE(lines[0].find("2025-06-02T08:30"), std::string::npos) << r.err;
    EXPECT_NE(lines[0].find("+02:00"), std::string::npos) << r.err;
  }
}

TEST_F(ExportBoundsTest, AMistypedSchemeOrADirectoryIsNoDatabase) {
  const std::string subfolder = dir.File("sub");
  ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
  // The last two cases are directories by their trailing slash alone: "new/" doesn't exist and
  // `path` is a regular file. The refusal therefore can't depend on finding a directory on disk.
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
  // The real database must still open after its name with a slash appended was refused by both
  // commands.
  const clitest::RunResult fine = clitest::RunOrvik({"downloads", "--db", path}, 20000);
  EXPECT_EQ(fine.status, 0) << fine.err;
}

// Two downloads: a reader unlocked with ID 0 that reported 300, at a
// station whose name holds a comma, and reader 301 that reported nothing.
class ExportProvenanceTest : public ::testing::Test {
 protected:
  // The first download sends ID 0 and the reader reports 300; the second sends 301 and gets no
  // report. Between them they show which of the two IDs an exported row carries.
  void SetUp() override {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
    ASSERT_TRUE(Succeeded(db));
    Download(**db, 0, 300, "/dev/ttyUSB0", "north,1", {"ITEM-1", "say \"hi\""});
    Download(**db, 301, std::nullopt, "/dev/ttyUSB1", "south", {"ITEM-3"});
  }

  // Stores one complete download: a type 0 row first, carrying the ID the reader reported, if any,
  // then a type 1 row for each text. A failed ASSERT in here leaves only this helper, so SetUp
  // goes on to its next call, but GoogleTest then skips the test body.
  static void Download(store::Database& db, std::int64_t sent, std::optional<std::int64_t> reported,
                       const std::string& device, const std::string& station, const std::vector<std::string>& data) {
    Result<std::unique_ptr<store::RecordSink>> sink = db.StartDownload({sent, device, station});
    ASSERT_TRUE(Succeeded(sink));
    store::InputRow clock{0, "2025-06-02", "08:30:00", "", "", "", "2025-06-02T08:30:00", reported};
    ASSERT_TRUE(Succeeded((*sink)->Write(clock)));
    int second = 0;
    for (const std::string& d : data) {
      // The second is a single digit after a fixed zero, giving 08:31:01, 08:31:02 and so on; more
      // than nine texts would make a malformed time.
      const std::string time = "08:31:0" + std::to_string(++second);
      ASSERT_TRUE(Succeeded((*sink)->Write({1, "2025-06-02", time, d, "", "", "2025-06-02T" + time, std::nullopt})));
    }
    ASSERT_TRUE(Succeeded((*sink)->Finish({store::Outcome::Complete, 0, true})));
  }

  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
};

TEST_F(ExportProvenanceTest, EveryRowSaysItsDownloadReaderDeviceStationAndPosition) {
  // The reader column is the reported ID where there is one (300, not the 0 that was sent) and
  // otherwise the ID sent (301). Type 0 rows have no position, empty in CSV and null in JSON, and
  // don't use one up: ITEM-1 is at 1. Positions start again for ITEM-3 in the second download's
  // store. CSV quotes the field with a comma and doubles inner quotes.
  struct Case {
    const char* format;
    std::vector<std::string> rows;
  } const cases[] = {
      {"csv",
       {"type,date,time,record,download,reader,device,station,position",
        "0,2025-06-02,08:30:00,,1,300,/dev/ttyUSB0,\"north,1\",",
        "1,2025-06-02,08:31:01,ITEM-1,1,300,/dev/ttyUSB0,\"north,1\",1",
        "1,2025-06-02,08:31:02,\"say \"\"hi\"\"\",1,300,/dev/ttyUSB0,\"north,1\",2",
        "0,2025-06-02,08:30:00,,2,301,/dev/ttyUSB1,south,",
        "1,2025-06-02,08:31:01,ITEM-3,2,301,/dev/ttyUSB1,south,1"}},
      {"json",
       {R"({"type":0,"date":"2025-06-02","time":"08:30:00","record":"","download":1,"reader":300,"device":"/dev/ttyUSB0","station":"north,1","position":null})",
        R"({"type":1,"date":"2025-06-02","time":"08:31:01","record":"ITEM-1","download":1,"reader":300,"device":"/dev/ttyUSB0","station":"north,1","position":1})",
        R"({"type":1,"date":"2025-06-02","time":"08:31:02","record":"say \"hi\"","download":1,"reader":300,"device":"/dev/ttyUSB0","station":"north,1","position":2})",
        R"({"type":0,"date":"2025-06-02","time":"08:30:00","record":"","download":2,"reader":301,"device":"/dev/ttyUSB1","station":"south","position":null})",
        R"({"type":1,"date":"2025-06-02","time":"08:31:01","record":"ITEM-3","download":2,"reader":301,"device":"/dev/ttyUSB1","station":"south","position":1})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const clitest::RunResult r = clitest::RunOrvik({"export", "--db", path, "--format", c.format}, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::Lines(r.out), c.rows);
    // The reader filter takes the ID the reader reported.
    const clitest::RunResult of300 =
        clitest::RunOrvik({"export", "--db", path, "--format", c.format, "--reader", "300"}, 20000);
    // Reader 300 has three rows, one of type 0 and two of type 1; CSV adds its header line, which
    // makes four.
    EXPECT_EQ(clitest::Lines(of300.out).size(), std::string(c.format) == "csv" ? 4u : 3u) << of300.out;
  }
}

// A store of many records (about 25 MB of CSV), written straight into its
// tables, and a file at the export's name that an export replaces only
// when it finishes.
class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
    ASSERT_TRUE(Succeeded(db));
    Result<std::unique_ptr<store::RecordSink>> sink = (*db)->StartDownload({300, "/dev/ttyUSB0", "station"});
    ASSERT_TRUE(Succeeded(sink));
    ASSERT_TRUE(Succeeded((*sink)->Write({0, "2025-06-02", "08:30:00", "", "", "", "2025-06-02T08:30:00", 300})));
    // The first record makes the store; the rest follow it.
    ASSERT_TRUE(Succeeded((*sink)->Write({1, "2025-06-02", "09:00:00", "ITEM-1", "", "", "2025-06-02T09:00:00", {}})));
    // n counts from 1 to kRecords - 1, and each i becomes position i + 1 with the text ITEM-(i +
    // 1). That fills positions 2 to 400000 behind ITEM-1, which the sink wrote at position 1. One
    // statement replaces 399999 separate writes.
    ASSERT_TRUE(Succeeded((*db)->Connection().Run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
        " INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
        " SELECT (SELECT MAX(id) FROM stores), i + 1, 1, '2025-06-02T09:00:00', '20250602', '09:00:00 am',"
        " 'ITEM-' || (i + 1) FROM n",
        {kRecords - 1})));
    // A recognisable text that no export would produce, so a later read tells whether the file was
    // replaced or left alone.
    WriteFile(output, "the last export\n");
  }

  // The files in the folder beside the database.
  std::vector<std::string> Beside() const {
    std::vector<std::string> names;
    // rfind with position 0 is a starts-with test. It leaves out the database and any companion
    // file named after it with a suffix, so that only files of the export remain.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("scans.db", 0) != 0) names.push_back(e.path().filename().string());
    // Directory iteration has no specified order; the callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Large enough that an export runs far past the file-size limit below and lasts long enough to
  // be caught under way by a signal.
  static constexpr std::int64_t kRecords = 400000;
  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
  std::string output = dir.File("records.csv");
};

TEST_F(ExportFileTest, TheFileTakesTheNameWholeAndOnlyItsOwnerMayReadIt) {
  const clitest::RunResult piped = clitest::RunOrvik({"export", "--db", path}, 60000);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const clitest::RunResult r = clitest::RunOrvik({"export", "--db", path, "--output", output}, 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The type 0 row is not part of this count: the store holds it besides the 400000 records.
  EXPECT_EQ(clitest::Lines(r.err).back(), "orvik export: 400000 records");
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two texts of
  // about 25 MB.
  EXPECT_TRUE(ReadFile(output) == piped.out) << "the file differs from the rows on standard output";
  struct stat st {};
  ASSERT_EQ(stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Beside(), std::vector<std::string>{"records.csv"});
}

// A file-size limit far below the export makes a write fail part way: the
// export's name holds what it held, nothing is left beside it, and the
// status says it failed.
TEST_F(ExportFileTest, AnExportThatFailsPartWayLeavesItsFileAsItWas) {
  const std::string stdoutFile = dir.File("redirected.csv");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string name;         // the file to look at afterwards
    std::string kept;         // what it holds afterwards; "-": it is not there
  } const cases[] = {
      {"a file that was there", {"--output", output}, output, "the last export\n"},
      {"a new file", {"--output", dir.File("new.csv")}, dir.File("new.csv"), "-"},
      {"standard output into a file", {}, stdoutFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{clitest::OrvikPath(), "export", "--db", path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    clitest::ChildSetup setup;
    // 256 KiB is about a hundredth of the export. Passing this limit raises SIGXFSZ, which by
    // default ends a process; the expected status 1 and the text for EFBIG require the program to
    // outlive it and report the failed write.
    setup.limits = {{RLIMIT_FSIZE, 256 * 1024}};
    // Without --output the rows go to standard output, here a file. It is expected empty
    // afterwards, holding no partial rows, but it still exists because the redirection made it;
    // hence its name in the final listing.
    if (c.args.empty()) setup.out = clitest::ChildOutput::File(stdoutFile);
    const clitest::RunResult r = clitest::RunProgram(argv, 60000, setup);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    if (std::string(c.kept) == "-")
      EXPECT_FALSE(std::filesystem::exists(c.name));
    else
      EXPECT_EQ(ReadFile(c.name), c.kept);
  }
  EXPECT_EQ(Beside(), (std::vector<std::string>{"records.csv", "redirected.csv"}));
}

TEST_F(ExportFileTest, TheDatabaseItselfIsNoOutput) {
  const std::string before = ReadFile(path);
  const std::string link = dir.File("link.db");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // Three spellings of one file: its path, a symbolic link to it, and "./scans.db", which only
  // resolves because the child runs in `dir`. Comparing the names as text would miss the last two.
  for (const std::string& named : {path, link, "./" + path.substr(path.rfind('/') + 1)}) {
    SCOPED_TRACE(named);
    clitest::ChildSetup setup;
    setup.directory = dir.Path();
    const clitest::RunResult r =
        clitest::RunProgram({clitest::OrvikPath(), "export", "--db", path, "--output", named}, 20000, setup);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the database itself"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ReadFile(path) == before) << "the database was changed";
}

TEST_F(ExportFileTest, AnExportStoppedPartWayLeavesItsFileAsItWas) {
  // Each round leaves the folder as it found it, which its closing checks confirm, so the next
  // signal starts from the same state.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    clitest::ChildProgram orvik({clitest::OrvikPath(), "export", "--db", path, "--output", output});
    ASSERT_TRUE(orvik.Started()) << orvik.Err();
    // Stopped once the first rows are in the file beside.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool writing = false;
    // Polls until the partial file has content, 30 seconds pass or the child ends. The pause is
    // kept to 1 ms because the signal has to arrive while rows are still being written; an export
    // that finished first fails the assertion below instead of passing unnoticed.
    while (!writing && std::chrono::steady_clock::now() < until && !orvik.HasEnded()) {
      for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        if (e.path().filename().string().rfind("records.csv.partial-", 0) == 0 && e.file_size() > 0) writing = true;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "the export was never seen under way";
    orvik.Signal(signal);
    ASSERT_TRUE(orvik.Finish(20000));
    // The status follows the shell's convention of 128 plus the signal number: 143 for SIGTERM,
    // 130 for SIGINT and 129 for SIGHUP.
    EXPECT_EQ(orvik.Status(), 128 + signal) << orvik.Err();
    EXPECT_NE(orvik.Err().find("was not written"), std::string::npos) << orvik.Err();
    EXPECT_EQ(ReadFile(output), "the last export\n");
    EXPECT_EQ(Beside(), std::vector<std::string>{"records.csv"});
  }
}

}  // namespace
