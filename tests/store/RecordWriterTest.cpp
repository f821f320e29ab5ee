// Rows as the program writes them: CSV fields quoted where RFC 4180 wants
// it, JSON lines that parse back to the same values, and a file that is
// appended to with its header once and only ever holds whole rows.
#include "store/RecordWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"

namespace {

using store::RecordRow;

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    const char* field;
  } const cases[] = {
      {"", ""},
      {"4006381333931", "4006381333931"},
      {"AISLE 7, SHELF 3", "\"AISLE 7, SHELF 3\""},
      {"\"BOX 12\"", "\"\"\"BOX 12\"\"\""},
      {"a\"b", "\"a\"\"b\""},
      {"line\nbreak", "\"line\nbreak\""},  // a record may hold any 7-bit character
      {"cr\rhere", "\"cr\rhere\""},
      {"  spaces kept  ", "  spaces kept  "},
      {"tab\there", "tab\there"},
  };
  for (const Case& c : cases) EXPECT_EQ(store::CsvField(c.text), c.field) << c.text;
}

TEST(CsvLine, TypeDateTimeRecordEndingInCrLf) {
  EXPECT_EQ(store::CsvHeader(), "type,date,time,record\r\n");
  EXPECT_EQ(store::CsvLine({0, "01-05-1996", "02:30 pm", ""}), "0,01-05-1996,02:30 pm,\r\n");
  // Date format 6 has a comma of its own.
  EXPECT_EQ(store::CsvLine({1, "January 5, 1996", "02:30", "X,Y"}), "1,\"January 5, 1996\",02:30,\"X,Y\"\r\n");
}

TEST(JsonLine, ParsesBackToTheRowInColumnOrder) {
  const store::RecordRow rows[] = {
      {0, "01-05-96", "09:30 am", ""},
      {1, "Jan 5, 1996", "0930", "quote \" backslash \\ newline \n bell \a"},
  };
  for (const store::RecordRow& row : rows) {
    const std::string line = store::JsonLine(row);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per row: " << line;
    EXPECT_EQ(line.rfind("{\"type\":", 0), 0u) << line;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_EQ(j["type"], row.type);
    EXPECT_EQ(j["date"], row.date);
    EXPECT_EQ(j["time"], row.time);
    EXPECT_EQ(j["record"], row.record);
  }
}

TEST(JsonLine, ABytePast7BitsIsReplacedNotRefused) {
  const std::string line = store::JsonLine({1, "d", "t", std::string("A\xff") + "B"});
  EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

TEST(RecordWriterFile, AppendsAndWritesTheHeaderOnlyIntoAnEmptyFile) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.csv");
  for (int run = 0; run < 2; ++run) {
    Result<std::unique_ptr<store::RecordWriter>> w = store::RecordWriter::AppendToFile(path, store::RecordFormat::Csv);
    ASSERT_TRUE(Succeeded(w));
    ASSERT_TRUE(Succeeded((*w)->Write({1, "d", "t", "run" + std::to_string(run)})));
    EXPECT_EQ((*w)->RowsWritten(), 1u);
  }
  EXPECT_EQ(clitest::ReadFile(path), "type,date,time,record\r\n1,d,t,run0\r\n1,d,t,run1\r\n");
}

TEST(RecordWriterFile, JsonHasNoHeader) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.jsonl");
  Result<std::unique_ptr<store::RecordWriter>> w = store::RecordWriter::AppendToFile(path, store::RecordFormat::Json);
  ASSERT_TRUE(Succeeded(w));
  ASSERT_TRUE(Succeeded((*w)->Write({0, "d", "t", ""})));
  EXPECT_EQ(clitest::ReadFile(path), "{\"type\":0,\"date\":\"d\",\"time\":\"t\",\"record\":\"\"}\n");
}

TEST(RecordWriterFile, FailuresAreReportedNotSwallowed) {
  // A directory that does not exist: nothing to open.
  EXPECT_TRUE(FailedWith(store::RecordWriter::AppendToFile("/nonexistent-dir/rows.csv", store::RecordFormat::Csv),
                         "/nonexistent-dir/rows.csv"));

  // A device that takes no bytes: the header cannot be written.
  EXPECT_TRUE(FailedWith(store::RecordWriter::AppendToFile("/dev/full", store::RecordFormat::Csv), "/dev/full"));

  // Without a header to write it opens, and the first row fails.
  Result<std::unique_ptr<store::RecordWriter>> w =
      store::RecordWriter::AppendToFile("/dev/full", store::RecordFormat::Json);
  ASSERT_TRUE(Succeeded(w));
  EXPECT_TRUE(FailedWith((*w)->Write({1, "d", "t", "r"}), "cannot write"));
  EXPECT_EQ((*w)->RowsWritten(), 0u);
}

// A file that cannot take a whole row keeps only whole rows: the failed row
// is cut off again, and the next download appends to a clean end.
namespace shortfile {

// Writes at most `room` more bytes, then fails as a full disk does.
std::size_t room = 0;
int syncFailures = 0;  // the next syncs of a regular file that fail
ssize_t WriteIntoRoom(int fd, const void* data, std::size_t size) {
  if (room == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t n = std::min(room, size);
  room -= n;
  return ::write(fd, data, n);
}
int FailingSync(int fd) {
  struct stat st {};
  if (syncFailures > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    --syncFailures;
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

}  // namespace shortfile

TEST(RecordWriterFile, ARowThatDoesNotFitIsCutOffAndTheNextDownloadAppendsCleanly) {
  const store::RecordRow first{1, "06-02-2025", "08:30", "4006381333931"};
  const store::RecordRow failing{1, "06-02-2025", "08:31", "9780201633610"};
  const store::RecordRow next{0, "06-03-2025", "09:00", ""};
  const std::size_t rowLength = store::CsvLine(failing).size();
  struct Case {
    const char* name;
    std::size_t room;  // bytes of the failing row that reach the file
    int syncFailures;
  } const cases[] = {
      {"no byte fits", 0, 0},
      {"one byte fits", 1, 0},
      {"half the row fits", rowLength / 2, 0},
      {"all but its line feed fit", rowLength - 1, 0},
      {"the row is written but cannot be synced", rowLength, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clitest::TempDir dir;
    const std::string path = dir.File("rows.csv");
    {
      shortfile::room = 1000;
      shortfile::syncFailures = 0;
      Result<std::unique_ptr<store::RecordWriter>> w = store::RecordWriter::AppendToFile(
          path, store::RecordFormat::Csv, {&shortfile::WriteIntoRoom, &shortfile::FailingSync});
      ASSERT_TRUE(Succeeded(w));
      ASSERT_TRUE(Succeeded((*w)->Write(first)));
      shortfile::room = c.room;
      shortfile::syncFailures = c.syncFailures;
      EXPECT_TRUE(FailedWith((*w)->Write(failing), path));
      EXPECT_EQ((*w)->RowsWritten(), 1u);
    }
    EXPECT_EQ(clitest::ReadFile(path), store::CsvHeader() + store::CsvLine(first));
    Result<std::unique_ptr<store::RecordWriter>> again =
        store::RecordWriter::AppendToFile(path, store::RecordFormat::Csv);
    ASSERT_TRUE(Succeeded(again));
    ASSERT_TRUE(Succeeded((*again)->Write(next)));
    EXPECT_EQ(clitest::ReadFile(path), store::CsvHeader() + store::CsvLine(first) + store::CsvLine(next));
  }
}

// A file-size limit (ulimit -f) is a write failure like a full disk, not
// the end of the program: in a child under the limit, rows are written until
// one no longer fits; the file then ends with the last whole row.
TEST(RecordWriterFile, AFileSizeLimitCutsOffTheRowThatPassesIt) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.jsonl");
  const store::RecordRow row{1, "06-02-2025", "08:30", "4006381333931"};
  const std::size_t rowLength = store::JsonLine(row).size();
  const rlim_t limit = 3 * rowLength + rowLength / 2;  // three rows and half of the fourth
  clitest::ChildProgram child(
      [&] {
        Result<std::unique_ptr<store::RecordWriter>> w =
            store::RecordWriter::AppendToFile(path, store::RecordFormat::Json);
        if (!w) return 11;
        for (int i = 0; i < 10; ++i) {
          const Result<void> written = (*w)->Write(row);
          if (!written) return written.Error().find("File too large") != std::string::npos && i == 3 ? 0 : 12;
        }
        return 13;
      },
      {.limits = {{RLIMIT_FSIZE, limit}}});
  ASSERT_TRUE(child.Started()) << child.Err();
  ASSERT_TRUE(child.Finish(10000));
  ASSERT_FALSE(child.EndedBySignal()) << "ended by signal " << child.Status() - 128;
  EXPECT_EQ(child.Status(), 0);
  std::string three;
  for (int i = 0; i < 3; ++i) three += store::JsonLine(row);
  EXPECT_EQ(clitest::ReadFile(path), three);
  Result<std::unique_ptr<store::RecordWriter>> again =
      store::RecordWriter::AppendToFile(path, store::RecordFormat::Json);
  ASSERT_TRUE(Succeeded(again));
  ASSERT_TRUE(Succeeded((*again)->Write(row)));
  EXPECT_EQ(clitest::ReadFile(path), three + store::JsonLine(row));
}

// A file whose last row has no line end is never appended to: the next row
// would run into it. It is left as it was.
TEST(RecordWriterFile, AFileNotEndingWithALineEndIsRefusedAndLeftAlone) {
  clitest::TempDir dir;
  struct Case {
    store::RecordFormat format;
    std::string bytes;
    bool refused;
  } const cases[] = {
      {store::RecordFormat::Csv, "type,date,time,record\r\n1,0", true},
      {store::RecordFormat::Csv, "type,date,time,record\r\n1,d,t,r\r", true},
      {store::RecordFormat::Json, "{\"type\":1", true},
      {store::RecordFormat::Csv, "type,date,time,record\r\n1,d,t,r\r\n", false},
      {store::RecordFormat::Json, "{}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.File("rows.txt");
    clitest::WriteFile(path, c.bytes);
    const Result<std::unique_ptr<store::RecordWriter>> w = store::RecordWriter::AppendToFile(path, c.format);
    if (c.refused) {
      EXPECT_TRUE(FailedWith(w, "does not end with a line end"));
      EXPECT_EQ(clitest::ReadFile(path), c.bytes);
    } else {
      ASSERT_TRUE(Succeeded(w));
    }
  }
}

// A new file's folder entry is synced once, when the file is made; an
// existing file's folder is not touched.
namespace foldersync {
int folderSyncs = 0;
int CountingSync(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ++folderSyncs;
  return ::fsync(fd);
}
}  // namespace foldersync

TEST(RecordWriterFile, ANewFilesFolderIsSynced) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.csv");
  for (const int expected : {1, 1}) {
    const Result<std::unique_ptr<store::RecordWriter>> w =
        store::RecordWriter::AppendToFile(path, store::RecordFormat::Csv, {&::write, &foldersync::CountingSync});
    ASSERT_TRUE(Succeeded(w));
    EXPECT_EQ(foldersync::folderSyncs, expected);
  }
}

}  // namespace
