// Readers that report their own ID are told apart by it, whatever ID the
// unlock sent (0 opens any reader) and whatever records they hold.
#include <time.h>

#include <ctime>

#include "tests/store/StoreTestSupport.h"

namespace storetest {
namespace {

using ReaderIdentity = StoreTest;

// A download unlocked with ID 0 of a reader that reported `reported`.
store::Tally Download(store::Database& db, std::optional<std::int64_t> reported, const std::vector<Rec>& records,
                      std::size_t upTo, bool reset) {
  auto sink = db.StartDownload({0, "/dev/ttyUSB0", "station"});
  EXPECT_TRUE(Succeeded(sink));
  if (!sink) return {};
  store::InputRow clock = ClockRow();
  clock.reportedReaderId = reported;
  EXPECT_TRUE(Succeeded((*sink)->Write(clock)));
  for (std::size_t i = 0; i < upTo; ++i) EXPECT_TRUE(Succeeded((*sink)->Write(RecordRow(records[i]))));
  EXPECT_TRUE(Succeeded((*sink)->Finish({reset ? store::Outcome::Complete : store::Outcome::Failed, 0, reset})));
  return (*sink)->Counts();
}

TEST_P(ReaderIdentity, TwoReadersWithTheSameClockAndFirstRecordsAreTwoStores) {
  std::unique_ptr<store::Database> db = Open();
  ASSERT_TRUE(db);
  // The same clock and the same first 20 records; then each its own.
  std::vector<Rec> a = Records(20, "shared");
  std::vector<Rec> b = a;
  for (const Rec& r : Records(30, "A")) a.push_back(r);
  for (const Rec& r : Records(10, "B")) b.push_back(r);
  for (std::size_t i = 20; i < b.size(); ++i) b[i].timestamp = a[i].timestamp;

  const store::Tally partialA = Download(*db, 300, a, 25, false);
  const store::Tally fullB = Download(*db, 301, b, b.size(), true);
  const store::Tally fullA = Download(*db, 300, a, a.size(), true);
  EXPECT_EQ(fullB.newRecords, b.size());
  EXPECT_EQ(fullB.supersedes, 0);
  EXPECT_EQ(fullA.newRecords, a.size() - 25);
  EXPECT_EQ(fullA.heldRecords, 25u);
  EXPECT_EQ(fullA.supersedes, partialA.download);
  EXPECT_EQ(RecordRows(*db), static_cast<std::int64_t>(a.size() + b.size()));
  EXPECT_EQ(StoreRows(*db), 2);
  const std::vector<Rec> ofA = RecordsOf(*db, fullA.download);
  const std::vector<Rec> ofB = RecordsOf(*db, fullB.download);
  ASSERT_EQ(ofA.size(), a.size());
  ASSERT_EQ(ofB.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(ofA[i].data, a[i].data);
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(ofB[i].data, b[i].data);

  // The downloads keep the ID sent beside the one reported; the records
  // are filed under the reported one.
  EXPECT_EQ(DownloadRow(*db, fullB.download).readerId, 0);
  EXPECT_EQ(DownloadRow(*db, fullB.download).reportedReaderId, 301);
  std::int64_t of301 = 0;
  ASSERT_TRUE(Succeeded(db->Records({"", 301, 0}, [&](const store::StoredRecord& r) {
    EXPECT_EQ(r.readerId, 301);
    return ++of301 > 0;
  })));
  EXPECT_EQ(of301, static_cast<std::int64_t>(b.size()));
}

TEST_P(ReaderIdentity, AnUnknownIdentityKeepsTheSentIdAsBefore) {
  std::unique_ptr<store::Database> db = Open();
  ASSERT_TRUE(db);
  const std::vector<Rec> a = Records(10, "A");
  const store::Tally partial = RunDownload(*db, 0, a, 4, false);
  const store::Tally rest = Download(*db, std::nullopt, a, a.size(), true);
  EXPECT_EQ(rest.supersedes, partial.download);
  EXPECT_EQ(rest.newRecords, 6u);
  EXPECT_FALSE(DownloadRow(*db, rest.download).reportedReaderId);
  EXPECT_EQ(RecordRows(*db), 10);
}

// The reader's clock, YYYY-MM-DDTHH:MM:00 in local time, `minutes` from
// the moment `utc` (UtcNow's form) names.
std::string LocalClock(const std::string& utc, int minutes) {
  std::tm t{};
  EXPECT_NE(strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t), nullptr) << utc;
  const std::time_t at = timegm(&t) + minutes * 60;
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:00", &local);
  return text;
}

// Each download keeps how far its reader's clock was off: against the last
// setting of that reader's own downloads (its reported ID), never
// another's, and the PC's time.
TEST_P(ReaderIdentity, EachDownloadKeepsItsReadersClockDrift) {
  std::unique_ptr<store::Database> db = Open();
  ASSERT_TRUE(db);
  const auto run = [&](std::optional<std::int64_t> reported, const std::string& clock, const std::string& prefix) {
    auto sink = db->StartDownload({0, "/dev/ttyUSB0", "station"});
    EXPECT_TRUE(Succeeded(sink));
    if (!sink) return store::Tally{};
    store::InputRow row = ClockRow(clock);
    row.reportedReaderId = reported;
    EXPECT_TRUE(Succeeded((*sink)->Write(row)));
    const std::vector<Rec> records = Records(2, prefix);
    for (const Rec& r : records) {
      store::InputRow record = RecordRow(r);
      record.timestamp = clock.substr(0, 17) + r.timestamp.substr(17);
      EXPECT_TRUE(Succeeded((*sink)->Write(record)));
    }
    EXPECT_TRUE(Succeeded((*sink)->Finish({store::Outcome::Complete, 0, true})));
    return (*sink)->Counts();
  };
  // Never set by this store, and long past: unknown.
  const store::Tally first = run(300, kStoreClock, "A");
  EXPECT_FALSE(first.clockDriftMinutes);
  const std::string setAt = DownloadRow(*db, first.download).endedAt;

  // Seven minutes behind the setting of the first download (to the minute
  // the reader was given: the next one past 35 seconds).
  const store::Tally slow = run(300, LocalClock(setAt, -7), "B");
  ASSERT_TRUE(slow.clockDriftMinutes);
  EXPECT_TRUE(*slow.clockDriftMinutes == -7 || *slow.clockDriftMinutes == -8) << *slow.clockDriftMinutes;
  EXPECT_EQ(DownloadRow(*db, slow.download).clockDriftMinutes, slow.clockDriftMinutes);
  EXPECT_EQ(slow.readerId, 300);

  // Another reader, with the same clock: 300's settings are not its own.
  const store::Tally other = run(301, LocalClock(setAt, -7), "C");
  EXPECT_FALSE(other.clockDriftMinutes);
  // A reader known by no ID of its own (unlocked with 0, ID not read).
  const store::Tally unknown = run(std::nullopt, LocalClock(setAt, -7), "D");
  EXPECT_FALSE(unknown.clockDriftMinutes);
  // An hour ahead of the PC's time, whoever it is.
  const store::Tally fast = run(std::nullopt, LocalClock(store::UtcNow(), 60), "E");
  ASSERT_TRUE(fast.clockDriftMinutes);
  EXPECT_GE(*fast.clockDriftMinutes, 59);
  EXPECT_LE(*fast.clockDriftMinutes, 60);
  EXPECT_EQ(DownloadRow(*db, fast.download).clockDriftMinutes, fast.clockDriftMinutes);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReaderIdentity, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
