// Downloads whose program ended before it could record their ends (a
// server away at the end, a kill) stay "running" until a later download of
// the same station's device, which holds the device's lock, ends them: as
// failed, their end unknown, their records exactly as they were, on SQLite
// and on a real PostgreSQL server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/StoreTestSupport.h"

namespace storetest {
namespace {

using Row = store::SqlConnection::Row;

class UnendedDownloads : public StoreTest {
 protected:
  // A download that writes its clock and `records` of `recs`, then is left
  // as a program that ended there leaves it: no end.
  std::int64_t LeaveRunning(store::Database& db, const store::DownloadStart& start, const std::vector<Rec>& recs,
                            std::size_t records) {
    Result<std::unique_ptr<store::RecordSink>> sink = db.StartDownload(start);
    EXPECT_TRUE(Succeeded(sink));
    if (!sink) return 0;
    EXPECT_TRUE(Succeeded((*sink)->Write(ClockRow())));
    for (std::size_t i = 0; i < records; ++i) EXPECT_TRUE(Succeeded((*sink)->Write(RecordRow(recs[i]))));
    return (*sink)->Counts().download;
  }
  // Every column of every record row, by id.
  static std::vector<Row> RecordTable(store::Database& db) {
    std::vector<Row> rows;
    EXPECT_TRUE(Succeeded(db.Connection().Run(
        "SELECT id, store, position, download, ts, date_text, time_text, data FROM records ORDER BY id", {}, &rows)));
    return rows;
  }
};

TEST_P(UnendedDownloads, ADownloadHoldingItsDeviceEndsOnlyThatDevicesUnendedOnesAndKeepsTheirRecords) {
  auto db = Open();
  ASSERT_TRUE(db);
  const std::vector<Rec> recs = Records(8, "A");
  const std::int64_t unended = LeaveRunning(*db, {300, "/dev/ttyUSB0", "station"}, recs, 5);
  // Others that are not this device's, or that ended.
  const std::int64_t otherDevice = LeaveRunning(*db, {301, "/dev/ttyUSB1", "station"}, Records(2, "B"), 2);
  const std::int64_t otherStation = LeaveRunning(*db, {302, "/dev/ttyUSB0", "elsewhere"}, Records(2, "C"), 2);
  const std::int64_t ended = RunDownload(*db, 303, Records(2, "D"), 2, /*reset=*/false).download;
  const std::vector<Row> before = RecordTable(*db);
  const std::string endedAt = DownloadRow(*db, ended).endedAt;

  // A download that does not hold the device knows nothing of the others.
  {
    Result<std::unique_ptr<store::RecordSink>> unlocked = db->StartDownload({300, "/dev/ttyUSB0", "station"});
    ASSERT_TRUE(Succeeded(unlocked));
    ASSERT_TRUE(Succeeded((*unlocked)->Finish({store::Outcome::Stopped, 0, false})));
  }
  EXPECT_EQ(DownloadRow(*db, unended).outcome, "running");

  Result<std::unique_ptr<store::RecordSink>> sink =
      db->StartDownload({300, "/dev/ttyUSB0", "station", /*deviceLocked=*/true});
  ASSERT_TRUE(Succeeded(sink));
  const store::DownloadSummary mended = DownloadRow(*db, unended);
  EXPECT_EQ(mended.outcome, "failed");
  EXPECT_EQ(mended.endedAt, "") << "when it ended is not known";
  EXPECT_EQ(mended.comError, 0);
  EXPECT_FALSE(mended.resetAcknowledged);
  EXPECT_EQ(mended.recordsNew, 5);
  for (const std::int64_t id : {otherDevice, otherStation}) EXPECT_EQ(DownloadRow(*db, id).outcome, "running") << id;
  EXPECT_EQ(DownloadRow(*db, ended).outcome, "failed");
  EXPECT_EQ(DownloadRow(*db, ended).endedAt, endedAt);
  EXPECT_EQ(RecordTable(*db), before) << "a record was changed, dated again or removed";

  // The reader was never known to be reset: the new download takes the
  // unended one over and stores only what it lacked.
  store::RecordSink& next = **sink;
  ASSERT_TRUE(Succeeded(next.Write(ClockRow())));
  for (const Rec& r : recs) ASSERT_TRUE(Succeeded(next.Write(RecordRow(r))));
  ASSERT_TRUE(Succeeded(next.Finish({store::Outcome::Complete, 0, true})));
  const store::Tally tally = next.Counts();
  EXPECT_EQ(tally.supersedes, unended);
  EXPECT_EQ(tally.heldRecords, 5u);
  EXPECT_EQ(tally.newRecords, 3u);
  EXPECT_EQ(RecordsOf(*db, tally.download), recs);
  const std::vector<Row> after = RecordTable(*db);
  ASSERT_EQ(after.size(), before.size() + 3);
  EXPECT_EQ(std::vector<Row>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, UnendedDownloads, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
