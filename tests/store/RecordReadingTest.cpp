// Reading records back row by row: a query's rows handed over as they are
// read, past the size of one batch, stopped early or failing part way,
// with the connection fit for the next statement after each; the stored
// records in store order with where each came from.
#include <string>
#include <vector>

#include "tests/store/StoreTestSupport.h"

namespace storetest {
namespace {

using RecordReading = StoreTest;

// 1 to 9,000 in order; the row numbered `failAt` (when not 0) makes the
// database refuse the statement part way through.
std::string Numbers(const RecordReading& test, int failAt) {
  const std::string fail = failAt == 0 ? "i"
                           : test.GetParam() == "postgresql"
                               ? "CASE WHEN i = " + std::to_string(failAt) + " THEN i / (i - " +
                                     std::to_string(failAt) + ") ELSE i END"
                               : "CASE WHEN i = " + std::to_string(failAt) +
                                     " THEN abs(-9223372036854775807 - 1) ELSE i END";
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) SELECT " + fail +
         " FROM n ORDER BY i";
}

TEST_P(RecordReading, RowsComeOneAtATimeAndTheConnectionStaysFitAfterAStopOrAFailure) {
  std::unique_ptr<store::Database> db = Open();
  ASSERT_TRUE(db);
  store::SqlConnection& c = db->Connection();
  struct Case {
    const char* what;
    int failAt;         // 0: none
    int stopAfter;      // 0: read to the end
    bool fails;
  } const cases[] = {
      {"every row, past one batch", 0, 0, false},
      {"stopped after ten", 0, 10, false},
      {"refused part way", 6000, 0, true},
      {"every row again", 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::int64_t last = 0;
    const Result<void> read = c.Stream(Numbers(*this, k.failAt), {}, [&](const store::SqlConnection::Row& row) {
      EXPECT_TRUE(row[0]);
      const std::int64_t n = std::stoll(row[0].value_or("0"));
      EXPECT_EQ(n, last + 1);
      last = n;
      return k.stopAfter == 0 || last < k.stopAfter;
    });
    if (k.fails) {
      EXPECT_FALSE(read);
      EXPECT_LT(last, k.failAt);
    } else {
      EXPECT_TRUE(Succeeded(read));
      EXPECT_EQ(last, k.stopAfter != 0 ? k.stopAfter : 9000);
    }
    // Nothing of the read is left open: no transaction, no cursor.
    std::vector<store::SqlConnection::Row> rows;
    EXPECT_TRUE(Succeeded(c.Run("SELECT COUNT(*) FROM downloads", {}, &rows)));
    ASSERT_TRUE(Succeeded(c.Begin()));
    EXPECT_TRUE(Succeeded(c.Commit()));
  }
}

// A download unlocked with ID 0 of a reader that reported `reported` (or
// not), on `device` at `station`, that read `records`.
std::int64_t Download(store::Database& db, std::optional<std::int64_t> reported, const std::string& device,
                      const std::string& station, const std::vector<Rec>& records) {
  auto sink = db.StartDownload({0, device, station});
  EXPECT_TRUE(Succeeded(sink));
  if (!sink) return 0;
  store::InputRow clock = ClockRow();
  clock.reportedReaderId = reported;
  EXPECT_TRUE(Succeeded((*sink)->Write(clock)));
  for (const Rec& r : records) EXPECT_TRUE(Succeeded((*sink)->Write(RecordRow(r))));
  EXPECT_TRUE(Succeeded((*sink)->Finish({store::Outcome::Complete, 0, true})));
  return (*sink)->Counts().download;
}

TEST_P(RecordReading, RecordsComeInStoreOrderWithTheirDownloadReaderDeviceStationAndPosition) {
  std::unique_ptr<store::Database> db = Open();
  ASSERT_TRUE(db);
  const std::int64_t first = Download(*db, 300, "/dev/ttyUSB0", "north", Records(3, "A"));
  const std::int64_t second = Download(*db, std::nullopt, "/dev/ttyUSB1", "south", Records(2, "B"));
  struct Want {
    std::int64_t download, reader;
    const char *device, *station;
    std::int64_t position;
    const char* data;
  } const want[] = {
      {first, 300, "/dev/ttyUSB0", "north", 1, "A1"},  {first, 300, "/dev/ttyUSB0", "north", 2, "A2"},
      {first, 300, "/dev/ttyUSB0", "north", 3, "A3"},  {second, 0, "/dev/ttyUSB1", "south", 1, "B1"},
      {second, 0, "/dev/ttyUSB1", "south", 2, "B2"},
  };
  std::vector<store::StoredRecord> got;
  ASSERT_TRUE(Succeeded(db->Records({}, [&](const store::StoredRecord& r) {
    got.push_back(r);
    return true;
  })));
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].download, want[i].download);
    EXPECT_EQ(got[i].readerId, want[i].reader);
    EXPECT_EQ(got[i].device, want[i].device);
    EXPECT_EQ(got[i].station, want[i].station);
    EXPECT_EQ(got[i].position, want[i].position);
    EXPECT_EQ(got[i].data, want[i].data);
    EXPECT_EQ(got[i].storeClock, kStoreClock);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordReading, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
