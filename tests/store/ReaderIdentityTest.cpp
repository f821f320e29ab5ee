// Readers that report their own ID are told apart by it, whatever ID the
// unlock sent (0 opens any reader) and whatever records they hold.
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

INSTANTIATE_TEST_SUITE_P(Backends, ReaderIdentity, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
