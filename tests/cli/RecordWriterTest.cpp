// Rows as the program writes them: CSV fields quoted where RFC 4180 wants
// it, JSON lines that parse back to the same values, and a file that is
// appended to with its header once.
#include "cli/RecordWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ChildProgram.h"

namespace {

using cli::RecordRow;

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
  for (const Case& c : cases) EXPECT_EQ(cli::CsvField(c.text), c.field) << c.text;
}

TEST(CsvLine, TypeDateTimeRecordEndingInCrLf) {
  EXPECT_EQ(cli::CsvHeader(), "type,date,time,record\r\n");
  EXPECT_EQ(cli::CsvLine({0, "01-05-1996", "02:30 pm", ""}), "0,01-05-1996,02:30 pm,\r\n");
  // Date format 6 has a comma of its own.
  EXPECT_EQ(cli::CsvLine({1, "January 5, 1996", "02:30", "X,Y"}), "1,\"January 5, 1996\",02:30,\"X,Y\"\r\n");
}

TEST(JsonLine, ParsesBackToTheRowInColumnOrder) {
  const RecordRow rows[] = {
      {0, "01-05-96", "09:30 am", ""},
      {1, "Jan 5, 1996", "0930", "quote \" backslash \\ newline \n bell \a"},
  };
  for (const RecordRow& row : rows) {
    const std::string line = cli::JsonLine(row);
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
  const std::string line = cli::JsonLine({1, "d", "t", std::string("A\xff") + "B"});
  EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

TEST(RecordWriterFile, AppendsAndWritesTheHeaderOnlyIntoAnEmptyFile) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.csv");
  std::string error;
  for (int run = 0; run < 2; ++run) {
    auto w = cli::RecordWriter::AppendToFile(path, cli::RecordFormat::Csv, error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(w->Write({1, "d", "t", "run" + std::to_string(run)})) << w->Error();
    EXPECT_EQ(w->RowsWritten(), 1u);
  }
  EXPECT_EQ(clitest::ReadFile(path), "type,date,time,record\r\n1,d,t,run0\r\n1,d,t,run1\r\n");
}

TEST(RecordWriterFile, JsonHasNoHeader) {
  clitest::TempDir dir;
  const std::string path = dir.File("rows.jsonl");
  std::string error;
  auto w = cli::RecordWriter::AppendToFile(path, cli::RecordFormat::Json, error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(w->Write({0, "d", "t", ""}));
  EXPECT_EQ(clitest::ReadFile(path), "{\"type\":0,\"date\":\"d\",\"time\":\"t\",\"record\":\"\"}\n");
}

TEST(RecordWriterFile, FailuresAreReportedNotSwallowed) {
  std::string error;
  // A directory that does not exist: nothing to open.
  EXPECT_EQ(cli::RecordWriter::AppendToFile("/nonexistent-dir/rows.csv", cli::RecordFormat::Csv, error), nullptr);
  EXPECT_NE(error.find("/nonexistent-dir/rows.csv"), std::string::npos) << error;

  // A device that takes no bytes: the header cannot be written.
  error.clear();
  EXPECT_EQ(cli::RecordWriter::AppendToFile("/dev/full", cli::RecordFormat::Csv, error), nullptr);
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;

  // Without a header to write it opens, and the first row fails.
  error.clear();
  auto w = cli::RecordWriter::AppendToFile("/dev/full", cli::RecordFormat::Json, error);
  ASSERT_NE(w, nullptr) << error;
  EXPECT_FALSE(w->Write({1, "d", "t", "r"}));
  EXPECT_NE(w->Error().find("cannot write"), std::string::npos) << w->Error();
  EXPECT_EQ(w->RowsWritten(), 0u);
}

}  // namespace
