// orvik readers: one line (or JSON object) per reader a database knows, by
// the ID it reported (else the one sent): where it was last seen, its
// downloads by outcome, the records held for it, its clock's last drift and
// its last result; a database of the tables before they had a version is
// read as it is, and nothing is written.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "store/Database.h"
#include "store/SqliteConnection.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"

namespace {

using clitest::Lines;

// One download to store. Where `reported` is empty the listing falls back on `sent`: the step sent
// as 7 shows up as reader 7, while those sent as 0 with a reported 300 show up as reader 300.
struct Step {
  std::int64_t sent;
  std::optional<std::int64_t> reported;
  const char* device;
  const char* station;
  int records;
  store::Outcome outcome;
  std::int16_t comError;
};

// Its records are the reader's first `records`, the same at every download.
void RunDownload(store::Database& db, const Step& s) {
  // The sink takes the rows in order, the clock row first and the records after it, and Finish
  // closes the download with its outcome.
  Result<std::unique_ptr<store::RecordSink>> sink = db.StartDownload({s.sent, s.device, s.station});
  ASSERT_TRUE(Succeeded(sink));
  store::InputRow clock;
  clock.type = 0;
  clock.timestamp = "2025-06-02T08:30:00";
  clock.controlDate = "20250602";
  clock.controlTime = "08:30:00 am";
  clock.reportedReaderId = s.reported;
  ASSERT_TRUE(Succeeded((*sink)->Write(clock)));
  for (int i = 0; i < s.records; ++i) {
    store::InputRow r = clock;
    r.type = 1;
    // The record rows are copies of the clock row with the reported ID taken out, so the clock row
    // alone ties a download to the ID its reader reported.
    r.reportedReaderId.reset();
    // Seconds run from 10 upwards, so the time keeps two digits and stays a valid one for up to 50
    // records (10 to 59).
    r.timestamp = "2025-06-02T08:31:" + std::to_string(10 + i);
    // The text depends on the reader and the index but not on the download, so a second download
    // of the same reader repeats the earlier rows exactly.
    r.record = "R" + std::to_string(s.reported.value_or(s.sent)) + "-" + std::to_string(i);
    ASSERT_TRUE(Succeeded((*sink)->Write(r)));
  }
  const bool complete = s.outcome == store::Outcome::Complete;
  ASSERT_TRUE(Succeeded((*sink)->Finish({s.outcome, s.comError, complete})));
}

TEST(ReadersCommand, OneLineOrObjectPerReaderByTheIdItReported) {
  clitest::TempDir dir;
  const std::string db = dir.File("scans.db");
  {
    // Held in a block of its own so that the database is closed before the program opens the same
    // file.
    Result<std::unique_ptr<store::Database>> opened = store::Database::Open(db);
    ASSERT_TRUE(Succeeded(opened));
    const Step steps[] = {
        {0, 300, "/dev/ttyUSB0", "north", 3, store::Outcome::Failed, 255},
        {0, 300, "/dev/ttyUSB1", "south", 5, store::Outcome::Complete, 0},
        {0, 301, "/dev/ttyUSB0", "north", 2, store::Outcome::Complete, 0},
        {0, 301, "/dev/ttyUSB0", "north", 0, store::Outcome::Stopped, 0},
        {7, std::nullopt, "/dev/ttyS0", "east", 1, store::Outcome::Complete, 0},
    };
    for (const Step& s : steps) {
      RunDownload(**opened, s);
      // A failed ASSERT inside RunDownload returns from that helper alone; without this check the
      // test would go on with a half-filled database.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  const clitest::RunResult text = clitest::RunOrvik({"readers", "--db", db}, 20000);
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  // Five steps make three readers, ordered by ID as a number: 7 was stored last and comes first,
  // where sorting as text would put 300 ahead of it.
  ASSERT_EQ(lines.size(), 3u) << text.out;
  EXPECT_EQ(lines[0].rfind("reader 7: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("reader 300: ", 0), 0u) << lines[1];
  // Device and station are those of the later step. Three records and then five make 5 held, not
  // 8, as the first three repeat. The bracket closing right after the failed count shows that a
  // stopped count of zero is left out.
  for (const char* part : {" on /dev/ttyUSB1, south;", "2 downloads (1 complete, 1 failed)", "5 records held",
                           "clock drift unknown", "last complete"})
    EXPECT_NE(lines[1].find(part), std::string::npos) << part << " in " << lines[1];
  // A zero failed count is still printed, and the stopped download without records takes nothing
  // from the 2 already held.
  for (const char* part : {"2 downloads (1 complete, 0 failed, 1 stopped)", "2 records held", "last stopped"})
    EXPECT_NE(lines[2].find(part), std::string::npos) << part << " in " << lines[2];

  const clitest::RunResult json = clitest::RunOrvik({"readers", "--db", db, "--format", "json"}, 20000);
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), 3u) << json.out;
  const nlohmann::json r300 = nlohmann::json::parse(objects[1]);
  EXPECT_EQ(r300["reader_id"], 300);
  EXPECT_EQ(r300["device"], "/dev/ttyUSB1");
  EXPECT_EQ(r300["station"], "south");
  EXPECT_EQ(r300["downloads"], 2);
  EXPECT_EQ(r300["complete"], 1);
  EXPECT_EQ(r300["failed"], 1);
  EXPECT_EQ(r300["records_held"], 5) << "the failed download's three are the complete one's first three";
  // What the text calls unknown is a null here, not a missing number or a zero.
  EXPECT_TRUE(r300["clock_drift_minutes"].is_null());
  EXPECT_EQ(r300["last_result"], "complete");
  EXPECT_FALSE(r300["last_seen"].get<std::string>().empty());
  EXPECT_EQ(nlohmann::json::parse(objects[0])["records_held"], 1);
}

// A database of the tables before they had a version, readable only: it is
// listed as it is (no reported IDs, no drift), byte for byte unchanged.
TEST(ReadersCommand, AnOlderDatabaseIsListedAndLeftAsItWas) {
  clitest::TempDir dir;
  const std::string db = dir.File("old.db");
  {
    // A bare connection, so the tables are those the fixture spells out and not the ones
    // Database::Open would work with.
    Result<std::unique_ptr<store::SqliteConnection>> raw = store::SqliteConnection::Open(db, store::Access::ReadWrite);
    ASSERT_TRUE(Succeeded(raw));
    std::ifstream in(ORVIK_SOURCE_DIR "/tests/store/fixtures/schema-version-1.sql");
    ASSERT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.starts_with("--")) continue;
      while (line.find("@ID@") != std::string::npos) line.replace(line.find("@ID@"), 4, "INTEGER PRIMARY KEY");
      // Drops the statement's last character. Each statement in the fixture therefore has to fill
      // exactly one line and end in a character that can go.
      line.pop_back();
      ASSERT_TRUE(Succeeded((*raw)->Run(line))) << line;
    }
  }
  // Write permission goes only after the tables are filled and the connection is closed. Root is
  // not held back by the mode, so the byte comparison at the end is what counts there.
  ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  const std::string before = clitest::ReadFile(db);
  const clitest::RunResult r = clitest::RunOrvik({"readers", "--db", db}, 20000);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(lines[0].find("reader 7: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("3 records held"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("reader 300: "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("last failed (ComError 255)"), std::string::npos) << lines[1];
  EXPECT_EQ(clitest::ReadFile(db), before);
}

}  // namespace
