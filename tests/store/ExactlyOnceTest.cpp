// The exactly-once rules on SQLite and on a real PostgreSQL server: an
// unfinished download is superseded by the next download of the same reader
// store, which stores none of its records twice; a download whose reset was
// acknowledged is final and never merged; two readers with the same ID and
// store clock keep both sets; and the database itself refuses what the
// rules forbid.
#include <atomic>
#include <thread>

#include "tests/store/StoreTestSupport.h"

namespace storetest {
namespace {

struct Step {
  char reader;  // 'A', 'B': readers whose records differ; 'C': A's with the second record changed
  std::int64_t readerId;
  std::size_t upTo;  // records read before the end
  bool reset;        // the reader acknowledged its reset
  // What the download made of them.
  std::size_t newRecords, heldRecords;
  std::int64_t supersedes;  // the download it took over, 0 for none
};

struct Case {
  const char* name;
  std::vector<Step> steps;  // downloads 1, 2, ... in order
  std::int64_t records;     // rows in the records table at the end
  std::int64_t stores;
};

std::vector<Rec> RecordsOfReader(char reader) {
  if (reader == 'B') return Records(6, "B");
  std::vector<Rec> a = Records(6, "A");
  if (reader == 'C') a[1].data = "changed";
  return a;
}

using ExactlyOnce = StoreTest;

TEST_P(ExactlyOnce, DownloadsOfOneReaderStoreEachRecordOnceAndReadersNeverMerge) {
  const Case cases[] = {
      {"a failed download is superseded by the next one",
       {{'A', 0, 3, false, 3, 0, 0}, {'A', 0, 6, true, 3, 3, 1}}, 6, 1},
      {"a second failure earlier than the first adds nothing, the third takes over both",
       {{'A', 0, 4, false, 4, 0, 0}, {'A', 0, 2, false, 0, 2, 1}, {'A', 0, 6, true, 2, 4, 2}}, 6, 1},
      {"a download that failed after every record, then one that resets the reader",
       {{'A', 0, 6, false, 6, 0, 0}, {'A', 0, 6, true, 0, 6, 1}}, 6, 1},
      // Two readers initialized in the same minute with ID 0 hold the same
      // records: each complete download keeps its own set.
      {"two readers with the same ID, store clock and records, both complete",
       {{'A', 0, 6, true, 6, 0, 0}, {'A', 0, 6, true, 6, 0, 0}}, 12, 2},
      {"a finished download is never merged, even with the same first records",
       {{'A', 0, 3, true, 3, 0, 0}, {'A', 0, 6, true, 6, 0, 0}}, 9, 2},
      {"another reader's store is not taken over; its own later download is",
       {{'A', 0, 3, false, 3, 0, 0}, {'B', 0, 6, true, 6, 0, 0}, {'A', 0, 6, true, 3, 3, 1}}, 12, 2},
      {"a record that differs at a held position is another store",
       {{'A', 0, 3, false, 3, 0, 0}, {'C', 0, 6, true, 6, 0, 0}}, 9, 2},
      {"the same records under another reader ID are another store",
       {{'A', 0, 3, false, 3, 0, 0}, {'A', 1, 6, true, 6, 0, 0}}, 9, 2},
      // A reader holding the first records of another's store, both with
      // the same ID and store clock, downloaded in full after a partial
      // download of the longer one: its reset leaves the store open, for
      // the longer one's records past its own.
      {"a reader holding a prefix, reset after a partial download of the longer one",
       {{'A', 0, 4, false, 4, 0, 0}, {'A', 0, 2, true, 0, 2, 1}, {'A', 0, 6, true, 2, 4, 2}}, 6, 1},
      // Here the store holds nothing past the shorter one's records: it
      // cannot be told from that reader's own earlier partial download, and
      // the longer one keeps a set of its own, as two readers alike do.
      {"a reader holding a prefix longer than the partial download",
       {{'A', 0, 2, false, 2, 0, 0}, {'A', 0, 3, true, 1, 2, 1}, {'A', 0, 6, true, 6, 0, 0}}, 9, 2},
      {"a download with no records takes nothing over",
       {{'A', 0, 0, false, 0, 0, 0}, {'A', 0, 6, true, 6, 0, 0}}, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto db = Open();
    ASSERT_TRUE(db);
    std::vector<std::int64_t> ids;
    for (const Step& s : c.steps) {
      const std::vector<Rec> records = RecordsOfReader(s.reader);
      const store::Tally t = RunDownload(*db, s.readerId, records, s.upTo, s.reset);
      ids.push_back(t.download);
      SCOPED_TRACE("download " + std::to_string(ids.size()));
      EXPECT_EQ(t.newRecords, s.newRecords);
      EXPECT_EQ(t.heldRecords, s.heldRecords);
      EXPECT_EQ(t.supersedes, s.supersedes == 0 ? 0 : ids[s.supersedes - 1]);
      // Whatever it shares, every record it read is held, in order.
      EXPECT_EQ(RecordsOf(*db, t.download).size(), s.upTo);
      const std::vector<Rec> read = RecordsOf(*db, t.download);
      for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].data, records[i].data) << "position " << i + 1;
      const store::DownloadSummary row = DownloadRow(*db, t.download);
      EXPECT_EQ(row.resetAcknowledged, s.reset);
      EXPECT_EQ(row.outcome, s.reset ? "complete" : "failed");
      EXPECT_EQ(row.recordsNew, static_cast<std::int64_t>(s.newRecords));
      EXPECT_EQ(row.recordsHeld, static_cast<std::int64_t>(s.heldRecords));
    }
    // The superseded downloads say by which.
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i].supersedes != 0) {
        EXPECT_EQ(DownloadRow(*db, ids[c.steps[i].supersedes - 1]).supersededBy, ids[i]);
      }
    }
    EXPECT_EQ(RecordRows(*db), c.records);
    EXPECT_EQ(StoreRows(*db), c.stores);
  }
}

TEST_P(ExactlyOnce, InterleavedDownloadsOfIdenticalReadersKeepBothSets) {
  // After a failed download of reader A, A and an identical reader A' are
  // downloaded at once on two ports of one station (one connection).
  auto db = Open();
  ASSERT_TRUE(db);
  const std::vector<Rec> records = Records(6, "A");
  const std::int64_t first = RunDownload(*db, 0, records, 2, false).download;
  Result<std::unique_ptr<store::RecordSink>> startedA = db->StartDownload({0, "/dev/ttyUSB0", "station"});
  Result<std::unique_ptr<store::RecordSink>> startedB = db->StartDownload({0, "/dev/ttyUSB1", "station"});
  ASSERT_TRUE(Succeeded(startedA));
  ASSERT_TRUE(Succeeded(startedB));
  store::RecordSink* a = startedA->get();
  store::RecordSink* b = startedB->get();
  ASSERT_TRUE(Succeeded(a->Write(ClockRow())));
  ASSERT_TRUE(Succeeded(b->Write(ClockRow())));
  for (const Rec& r : records) {
    ASSERT_TRUE(Succeeded(a->Write(RecordRow(r))));
    ASSERT_TRUE(Succeeded(b->Write(RecordRow(r))));
  }
  // While both run they share the store: nothing is stored twice.
  EXPECT_EQ(RecordRows(*db), 6);
  const store::DownloadEnd complete{store::Outcome::Complete, 0, true};
  ASSERT_TRUE(Succeeded(a->Finish(complete)));
  ASSERT_TRUE(Succeeded(b->Finish(complete)));
  // A's reset ended the shared store; B's records are B's own.
  EXPECT_EQ(RecordRows(*db), 12);
  EXPECT_EQ(RecordsOf(*db, a->Counts().download).size(), 6u);
  EXPECT_EQ(RecordsOf(*db, b->Counts().download).size(), 6u);
  EXPECT_EQ(b->Counts().newRecords, 6u);
  EXPECT_EQ(b->Counts().heldRecords, 0u);
  EXPECT_EQ(DownloadRow(*db, first).supersededBy, a->Counts().download);
}

// Two processes download identical readers at once: the download whose
// row came second reads the store first. Each then supersedes the one that
// read the store before it, and the next download the one that read it
// last, whatever the order of their rows.
TEST_P(ExactlyOnce, DownloadsSupersedeInTheOrderTheyReadTheStoreNotTheOrderOfTheirRows) {
  auto db = Open();
  auto other = Open();  // the second process's connection
  ASSERT_TRUE(db && other);
  const std::vector<Rec> records = Records(6, "A");
  const std::int64_t first = RunDownload(*db, 300, records, 2, false).download;
  Result<std::unique_ptr<store::RecordSink>> startedEarly = db->StartDownload({300, "/dev/ttyUSB0", "one"});
  Result<std::unique_ptr<store::RecordSink>> startedLate = other->StartDownload({300, "/dev/ttyUSB0", "two"});
  ASSERT_TRUE(Succeeded(startedEarly));
  ASSERT_TRUE(Succeeded(startedLate));
  store::RecordSink& early = **startedEarly;
  store::RecordSink& late = **startedLate;
  ASSERT_LT(early.Counts().download, late.Counts().download);
  for (store::RecordSink* sink : {&late, &early}) {
    ASSERT_TRUE(Succeeded(sink->Write(ClockRow())));
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(Succeeded(sink->Write(RecordRow(records[i]))));
  }
  const store::DownloadEnd failed{store::Outcome::Failed, 25, false};
  ASSERT_TRUE(Succeeded(early.Finish(failed)));
  ASSERT_TRUE(Succeeded(late.Finish(failed)));
  EXPECT_EQ(late.Counts().supersedes, first);
  EXPECT_EQ(early.Counts().supersedes, late.Counts().download);

  const store::Tally next = RunDownload(*db, 300, records, 6, true);
  EXPECT_EQ(next.supersedes, early.Counts().download);
  EXPECT_EQ(next.heldRecords, 3u);
  EXPECT_EQ(next.newRecords, 3u);
  EXPECT_EQ(RecordRows(*db), 6);
  EXPECT_EQ(RecordsOf(*db, next.download), records);
}

TEST_P(ExactlyOnce, TheDatabaseRefusesWhatTheRulesForbid) {
  auto db = Open();
  ASSERT_TRUE(db);
  RunDownload(*db, 0, Records(2, "A"), 2, true);  // store 1, closed by download 1
  RunDownload(*db, 0, Records(2, "B"), 2, false);  // store 2, open
  store::SqlConnection& sql = db->Connection();
  struct Refused {
    const char* what;
    const char* statement;
  };
  const Refused refused[] = {
      {"a second record at a position", "INSERT INTO records (store, position, download, date_text, time_text, data)"
                                        " VALUES (2, 1, 2, 'd', 't', 'again')"},
      {"a record into a final store", "INSERT INTO records (store, position, download, date_text, time_text, data)"
                                      " VALUES (1, 3, 1, 'd', 't', 'late')"},
      {"a download joining a final store", "UPDATE downloads SET store = 1 WHERE id = 2"},
      {"closing a final store again", "UPDATE stores SET closed_by = 2 WHERE id = 1"},
      {"two downloads taking over one", "UPDATE downloads SET supersedes = 1 WHERE id IN (1, 2)"},
      {"a position below 1", "INSERT INTO records (store, position, download, date_text, time_text, data)"
                             " VALUES (2, 0, 2, 'd', 't', 'x')"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const Result<void> run = sql.Run(r.statement);
    EXPECT_FALSE(run);
    EXPECT_EQ(sql.LastRefusal(), store::SqlConnection::Refusal::Constraint) << run.Error();
  }
  EXPECT_EQ(RecordRows(*db), 4);
}

TEST_P(ExactlyOnce, RecordTextsAreBoundNotSpliced) {
  auto db = Open();
  ASSERT_TRUE(db);
  std::vector<Rec> records = Records(3, "A");
  records[0].data = "'); DROP TABLE records; --";
  records[1].data = "a \"quoted\", ? and $1";
  RunDownload(*db, 0, records, 3, true);
  const std::vector<Rec> held = RecordsOf(*db, 1);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].data, records[0].data);
  EXPECT_EQ(held[1].data, records[1].data);
}

TEST_P(ExactlyOnce, ConcurrentCommitsOnSeparateConnectionsNeverLoseOrRepeat) {
  // Two stations download identical readers at the same moment, after a
  // failed download of one of them; every record commit races the other's.
  auto setup = Open();
  ASSERT_TRUE(setup);
  const std::vector<Rec> records = Records(40, "A");
  const std::int64_t failed = RunDownload(*setup, 0, records, 10, false).download;
  std::atomic<int> ready{0};
  store::Tally tallies[2];
  auto station = [&](int i) {
    auto db = Open();
    if (!db) return;
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    tallies[i] = RunDownload(*db, 0, records, records.size(), true);
  };
  std::thread one(station, 0), two(station, 1);
  one.join();
  two.join();
  // Each download holds every one of its records, in order, whoever won.
  for (const store::Tally& t : tallies) {
    ASSERT_NE(t.download, 0);
    const std::vector<Rec> read = RecordsOf(*setup, t.download);
    ASSERT_EQ(read.size(), records.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].data, records[i].data);
    EXPECT_EQ(t.newRecords + t.heldRecords, records.size());
  }
  // The failed download's records are taken over by exactly one of them,
  // and the other reader keeps a set of its own: 40 + 40 rows.
  EXPECT_EQ(RecordRows(*setup), 80);
  EXPECT_EQ(StoreRows(*setup), 2);
  const std::int64_t by = DownloadRow(*setup, failed).supersededBy;
  EXPECT_TRUE(by == tallies[0].download || by == tallies[1].download) << by;
}

INSTANTIATE_TEST_SUITE_P(Backends, ExactlyOnce, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
