// The store's own thread: a download's rows are committed in order while
// the loop goes on; on the virtual clock no time passes while the database
// works; another program's write lock on a SQLite file delays the rows and
// not the loop; a PostgreSQL server that stops answering or goes away costs
// a bounded wait, refuses the download in hand (its reader is not reset),
// is told once as lost and once as back, and the next download is stored.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "platform/loop/EventLoop.h"
#include "store/StoreWorker.h"
#include "tests/store/StoreTestSupport.h"

namespace storetest {
namespace {

using platform::EventLoop;
using platform::kMillisecond;
using platform::kSecond;
using store::StoreWorker;

// Counts the loop's turns: a task every 10 ms of the loop's clock.
struct Ticker {
  Ticker() { Arm(); }
  ~Ticker() { EventLoop::Current().Cancel(task); }
  void Arm() {
    task = EventLoop::Current().ScheduleAfter(10 * kMillisecond, [this] {
      ++ticks;
      Arm();
    });
  }
  int ticks = 0;
  EventLoop::TaskId task = 0;
};

struct Heard {
  std::vector<std::string> lost, back;
  StoreWorker::Events Events() {
    return {[this](const std::string& why) { lost.push_back(why); },
            [this](const std::string& what) { back.push_back(what); }, nullptr};
  }
};

// One download through the worker: the clock row and the records, then
// the end; the end's counts, or why not, once the loop has it.
Result<store::Tally> RunThrough(StoreWorker& worker, const std::vector<Rec>& records,
                                platform::Micros limit = 30 * kSecond) {
  const StoreWorker::Download d = worker.Begin({7, "/dev/ttyUSB0", "station"});
  worker.Write(d, ClockRow());
  for (const Rec& r : records) worker.Write(d, RecordRow(r));
  std::optional<Result<store::Tally>> ended;
  worker.End(d, {store::Outcome::Complete, 0, true}, [&](const Result<store::Tally>& t) { ended = t; });
  EventLoop::Current().RunUntil([&] { return ended.has_value(); }, limit);
  if (!ended) return Failure{"the end was not told in time"};
  return *ended;
}

class WorkerTest : public StoreTest {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    StoreTest::SetUp();
  }
  void TearDown() override {
    platform::ResetPlatform();
    StoreTest::TearDown();
  }
};

TEST_P(WorkerTest, RowsAreCommittedInOrderWhileTheLoopGoesOn) {
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(target_, {});
  ASSERT_TRUE(Succeeded(worker));
  const std::vector<Rec> records = Records(20, "A");
  const StoreWorker::Download d = (*worker)->Begin({7, "/dev/ttyUSB0", "station"});
  (*worker)->Write(d, ClockRow());
  for (const Rec& r : records) (*worker)->Write(d, RecordRow(r));
  // Write returns at once; the commits come back on the loop, in order.
  std::vector<std::size_t> seen;
  EventLoop::Current().RunUntil(
      [&] {
        if (seen.empty() || seen.back() != (*worker)->CommittedRecords(d)) seen.push_back((*worker)->CommittedRecords(d));
        return (*worker)->CommittedRecords(d) == records.size();
      },
      30 * kSecond);
  EXPECT_EQ((*worker)->CommittedRecords(d), records.size());
  EXPECT_EQ((*worker)->CommittedRows(d), records.size() + 1);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ((*worker)->Waiting(d), 0u);
  EXPECT_FALSE((*worker)->Refused(d));

  std::optional<Result<store::Tally>> ended;
  (*worker)->End(d, {store::Outcome::Complete, 0, true}, [&](const Result<store::Tally>& t) { ended = t; });
  EventLoop::Current().RunUntil([&] { return ended.has_value(); }, 30 * kSecond);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(Succeeded(*ended));
  EXPECT_EQ((*ended)->newRecords, records.size());
  auto db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(RecordsOf(*db, (*ended)->download).size(), records.size());
  EXPECT_EQ(DownloadRow(*db, (*ended)->download).outcome, "complete");
}

TEST_P(WorkerTest, OnTheVirtualClockNoTimePassesWhileTheDatabaseWorks) {
  EventLoop& loop = EventLoop::Current();
  loop.UseVirtualClock(platform::LocalTime{});
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(target_, {});
  ASSERT_TRUE(Succeeded(worker));
  const StoreWorker::Download d = (*worker)->Begin({7, "/dev/ttyUSB0", "station"});
  (*worker)->Write(d, ClockRow());
  const std::vector<Rec> records = Records(5, "A");
  for (std::size_t i = 0; i < records.size(); ++i) {
    (*worker)->Write(d, RecordRow(records[i]));
    // The commit is there at the very next turn, whatever the database took.
    while (loop.RunOnce(false)) {
    }
    EXPECT_EQ((*worker)->CommittedRecords(d), i + 1);
  }
  EXPECT_EQ(loop.Now(), 0);
}

// The sink for a host that holds its reader's reset: Write returns before
// the commit, DurableRecords and OnDurable tell each one as it comes.
TEST_P(WorkerTest, ASinkThatCommitsLaterTellsEveryCommit) {
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(target_, {});
  ASSERT_TRUE(Succeeded(worker));
  Result<std::unique_ptr<store::RecordSink>> sink =
      (*worker)->StartDownload({7, "/dev/ttyUSB0", "station"}, StoreWorker::Commits::Later);
  ASSERT_TRUE(Succeeded(sink));
  std::vector<std::size_t> told;
  (*sink)->OnDurable([&] { told.push_back(*(*sink)->DurableRecords()); });
  const std::vector<Rec> records = Records(10, "A");
  ASSERT_TRUE(Succeeded((*sink)->Write(ClockRow())));
  for (const Rec& r : records) ASSERT_TRUE(Succeeded((*sink)->Write(RecordRow(r))));
  EventLoop::Current().RunUntil([&] { return (*sink)->DurableRecords() == records.size(); }, 30 * kSecond);
  EXPECT_EQ((*sink)->DurableRecords(), records.size());
  EXPECT_FALSE((*sink)->Refusal());
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), records.size());
  ASSERT_TRUE(Succeeded((*sink)->Finish({store::Outcome::Complete, 0, true})));
  EXPECT_EQ((*sink)->Counts().newRecords, records.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

using SqliteWorker = WorkerTest;

TEST_P(SqliteWorker, AnotherProgramsWriteLockDelaysTheRowsAndNotTheLoop) {
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(target_, {});
  ASSERT_TRUE(Succeeded(worker));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(target_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const StoreWorker::Download d = (*worker)->Begin({7, "/dev/ttyUSB0", "station"});
  const std::vector<Rec> records = Records(3, "A");
  (*worker)->Write(d, ClockRow());
  for (const Rec& r : records) (*worker)->Write(d, RecordRow(r));
  Ticker ticker;
  EventLoop::Current().RunFor(500 * kMillisecond);
  // Nothing stored, nothing refused, and the loop turned all along (a loop
  // that waited for the lock would have turned a few times at most).
  EXPECT_EQ((*worker)->CommittedRows(d), 0u);
  EXPECT_FALSE((*worker)->Refused(d));
  EXPECT_GE(ticker.ticks, 20);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EventLoop::Current().RunUntil([&] { return (*worker)->CommittedRecords(d) == records.size(); }, 10 * kSecond);
  EXPECT_EQ((*worker)->CommittedRecords(d), records.size());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteWorker, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

// A server of this test's own, to freeze and to stop.
class PostgresWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    if (server.BinDir().empty()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(Succeeded(server.CreateDatabase("scans")));
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
  }
  void TearDown() override {
    server.Resume();
    platform::ResetPlatform();
  }
  PostgresServer server;
};

// The two ways a server is lost: it stops answering, or it goes away.
struct Outage {
  const char* what;
  void (*away)(PostgresServer&);
  void (*back)(PostgresServer&);
};
const Outage kOutages[] = {
    {"frozen", [](PostgresServer& s) { s.Pause(); }, [](PostgresServer& s) { s.Resume(); }},
    {"stopped", [](PostgresServer& s) { s.Kill(); }, [](PostgresServer& s) { ASSERT_TRUE(Succeeded(s.Restart())); }},
};

TEST_F(PostgresWorker, AServerThatStopsAnsweringOrGoesAwayCostsABoundAndIsConnectedAgain) {
  for (const Outage& c : kOutages) {
    SCOPED_TRACE(c.what);
    Heard heard;
    Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(server.Uri("scans"), heard.Events());
    ASSERT_TRUE(Succeeded(worker));
    ASSERT_TRUE(Succeeded(RunThrough(**worker, Records(2, "A"))));

    c.away(server);
    Ticker ticker;
    const auto before = std::chrono::steady_clock::now();
    const Result<store::Tally> refused = RunThrough(**worker, Records(2, "B"));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE(refused);
    EXPECT_LT(waited, 20.0) << "every call is bounded";
    EXPECT_GE(ticker.ticks, static_cast<int>(waited * 100 / 4)) << "the loop turned meanwhile";
    ASSERT_EQ(heard.lost.size(), 1u);
    EXPECT_NE(heard.lost[0].find("is lost"), std::string::npos) << heard.lost[0];
    // While it is away, a download is refused at once, and not told again.
    EXPECT_FALSE(RunThrough(**worker, Records(1, "C"), 2 * kSecond));
    EXPECT_EQ(heard.lost.size(), 1u);

    c.back(server);
    // After the back-off, the next download reaches it again.
    Result<store::Tally> again = Failure{"not tried"};
    EventLoop::Current().RunUntil(
        [&] {
          again = RunThrough(**worker, Records(3, "D"));
          if (!again) EventLoop::Current().RunFor(500 * kMillisecond);
          return again.Ok();
        },
        90 * kSecond);
    ASSERT_TRUE(Succeeded(again));
    EXPECT_EQ(again->newRecords, 3u);
    ASSERT_EQ(heard.back.size(), 1u);
    EXPECT_EQ(heard.lost.size(), 1u);
  }
}

// A frozen server: the sink that commits later keeps taking rows at once,
// and refuses them once the statement's bound has passed.
TEST_F(PostgresWorker, ASinkThatCommitsLaterIsRefusedWithinTheBound) {
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(server.Uri("scans"), {});
  ASSERT_TRUE(Succeeded(worker));
  server.Pause();
  Result<std::unique_ptr<store::RecordSink>> sink =
      (*worker)->StartDownload({7, "/dev/ttyUSB0", "station"}, StoreWorker::Commits::Later);
  ASSERT_TRUE(Succeeded(sink));
  bool told = false;
  (*sink)->OnDurable([&] { told = true; });
  ASSERT_TRUE(Succeeded((*sink)->Write(ClockRow())));
  ASSERT_TRUE(Succeeded((*sink)->Write(RecordRow(Records(1, "A")[0]))));
  EventLoop::Current().RunUntil([&] { return (*sink)->Refusal().has_value(); }, 20 * kSecond);
  ASSERT_TRUE((*sink)->Refusal());
  EXPECT_NE((*sink)->Refusal()->find("is lost"), std::string::npos) << *(*sink)->Refusal();
  EXPECT_TRUE(told);
  EXPECT_EQ((*sink)->DurableRecords(), 0u);
  EXPECT_FALSE((*sink)->Write(RecordRow(Records(2, "A")[1])));
  const auto before = std::chrono::steady_clock::now();
  static_cast<void>((*sink)->Finish({store::Outcome::Stopped, 0, false}));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.0);
}

// A download cut off by a server that froze or went away keeps no
// "running" row: its end, as the program told it, is recorded once the
// server is back, without another download to bring it.
TEST_F(PostgresWorker, ADownloadCutOffByALostServerIsEndedOnceTheServerIsBack) {
  for (const Outage& c : kOutages) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("cut_") + c.what;
    ASSERT_TRUE(Succeeded(server.CreateDatabase(name)));
    Heard heard;
    Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(server.Uri(name), heard.Events());
    ASSERT_TRUE(Succeeded(worker));
    const std::vector<Rec> records = Records(3, "A");
    const StoreWorker::Download d = (*worker)->Begin({7, "/dev/ttyUSB0", "station"});
    (*worker)->Write(d, ClockRow());
    (*worker)->Write(d, RecordRow(records[0]));
    ASSERT_TRUE((*worker)->Settle(d, std::chrono::seconds(10)));
    const std::int64_t row = (*worker)->Counts(d).download;
    ASSERT_NE(row, 0);

    c.away(server);
    (*worker)->Write(d, RecordRow(records[1]));
    EventLoop::Current().RunUntil([&] { return (*worker)->Refused(d).has_value(); }, 20 * kSecond);
    ASSERT_TRUE((*worker)->Refused(d));
    std::optional<Result<store::Tally>> ended;
    (*worker)->End(d, {store::Outcome::Stopped, 0, false}, [&](const Result<store::Tally>& t) { ended = t; });
    EventLoop::Current().RunUntil([&] { return ended.has_value(); }, 20 * kSecond);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended) << "the end could not be recorded then";
    const std::string toldAt = store::UtcNow();
    EventLoop::Current().RunFor(1500 * kMillisecond);

    c.back(server);
    std::optional<store::DownloadSummary> seen;
    for (int look = 0; look < 120 && !seen; ++look) {
      EventLoop::Current().RunFor(500 * kMillisecond);
      Result<std::unique_ptr<store::Database>> db = store::Database::Open(server.Uri(name), store::Access::ReadOnly);
      if (!db) continue;
      Result<std::vector<store::DownloadSummary>> downloads = (*db)->Downloads();
      if (downloads && !downloads->empty() && downloads->front().outcome != "running") seen = downloads->front();
    }
    ASSERT_TRUE(seen) << "the download's row is still running";
    EXPECT_EQ(seen->id, row);
    EXPECT_EQ(seen->outcome, "stopped");
    EXPECT_FALSE(seen->resetAcknowledged);
    EXPECT_EQ(seen->recordsNew, 1) << "what was committed before the loss is kept";
    EXPECT_LE(seen->endedAt, toldAt) << "the end keeps the time it was told";
    EventLoop::Current().RunUntil([&] { return !heard.back.empty(); }, 10 * kSecond);
    EXPECT_EQ(heard.lost.size(), 1u);
    EXPECT_EQ(heard.back.size(), 1u);
  }
}

TEST_F(PostgresWorker, AWorkerWaitingOnAFrozenServerEndsAtOnce) {
  Result<std::unique_ptr<StoreWorker>> worker = StoreWorker::Start(server.Uri("scans"), {});
  ASSERT_TRUE(Succeeded(worker));
  server.Pause();
  const StoreWorker::Download d = (*worker)->Begin({7, "/dev/ttyUSB0", "station"});
  (*worker)->Write(d, ClockRow());
  EventLoop::Current().RunFor(300 * kMillisecond);
  const auto before = std::chrono::steady_clock::now();
  worker->reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.0);
}

}  // namespace
}  // namespace storetest
