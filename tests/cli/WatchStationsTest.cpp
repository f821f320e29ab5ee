// Four stations, one PostgreSQL database: four `orvik watch` processes of
// four cradles each (pseudo-terminals served by this test, replies at
// 1200 bit/s) store into one database of a real server the test starts,
// while eight readers are moved from station to station, some once their
// download is over, some in the middle of it. Every record a reader was
// given is stored exactly once, under the reader's own ID; no download is
// left without its end; every watch stops cleanly. Run it alone with
// `ctest -L stations`.
#include <signal.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"
#include "store/Database.h"
#include "tests/cli/WatchRig.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ResultAssertions.h"

namespace clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kStations = 4;
constexpr int kCradles = 4;  // a station
constexpr int kReaders = 8;
constexpr int kRecords = 10;  // given to a reader at a time

// A reader as it goes round: its memory while it is out of every cradle,
// and every record it was ever given.
struct Wand {
  std::uint32_t id = 0;
  sim::ReaderModel model;
  int given = 0;
  std::vector<std::string> records;
  Cradle* in = nullptr;
  bool pullMidway = false;      // its next move takes it out during a download
  bool pullLate = false;        // and then once records of it are stored but before its reset
  platform::Micros seenDownloading = -1;
};

class WatchStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseRealClock();
    if (server.BinDir().empty()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(Succeeded(server.CreateDatabase("stations")));
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);  // the watches inherit it
  }
  void TearDown() override {
    watches.clear();
    cradles.clear();
    platform::ResetPlatform();
  }

  // Fresh records for a reader that holds none, after its clock.
  static void Give(Wand& w) {
    if (!sim::RecordStore::ReadFrom(w.model).Records().empty()) return;
    const sim::ClockTime clock = w.model.Clock().value_or(sim::ClockTime{1996, 1, 5, 14, 30, 0});
    sim::RecordStore store;
    for (int i = 0; i < kRecords; ++i) {
      const std::string data = "W" + std::to_string(w.id) + "-" + std::to_string(++w.given);
      store.Add({sim::ClockTime::FromSeconds(clock.ToSeconds() + 64 * i), data});
      w.records.push_back(data);
    }
    ASSERT_TRUE(Succeeded(store.WriteTo(w.model)));
  }
  static void Dock(Wand& w, Cradle& c) {
    c.reader.Model() = w.model;
    c.pty->SetDocked(true);
    w.in = &c;
    w.seenDownloading = -1;
  }
  static void Pull(Wand& w) {
    w.in->pty->SetDocked(false);
    w.model = w.in->reader.Model();
    w.in = nullptr;
  }
  std::string StatusOf(int station) const { return dir.File("station" + std::to_string(station) + ".json"); }
  int StationOf(const Cradle* c) const {
    for (int i = 0; i < kStations * kCradles; ++i)
      if (cradles[i].get() == c) return i / kCradles;
    return -1;
  }
  std::string State(const Cradle& c) const {
    const nlohmann::json p = PortStatus(StatusOf(StationOf(&c)), c.link);
    return p.is_object() ? p.value("state", "") : "";
  }
  bool Holds(const Cradle& c) const {
    for (const Wand& w : wands)
      if (w.in == &c) return true;
    return false;
  }

  PostgresServer server;
  TempDir dir;
  std::vector<std::unique_ptr<Cradle>> cradles;
  std::vector<Wand> wands;
  std::vector<std::unique_ptr<ChildProgram>> watches;
};

TEST_F(WatchStationsTest, ReadersMovingBetweenFourStationsAreStoredExactlyOnce) {
  sim::ReaderSettings any;
  any.acceptAnyId = true;
  for (int s = 0; s < kStations; ++s)
    for (int c = 0; c < kCradles; ++c) {
      cradles.push_back(std::make_unique<Cradle>(
          dir, "s" + std::to_string(s) + "c" + std::to_string(c), "none", 0, any));
      ASSERT_TRUE(cradles.back()->pty->IsOpen());
      cradles.back()->pty->SetDocked(false);
    }
  wands.resize(kReaders);
  for (int i = 0; i < kReaders; ++i) {
    wands[i].id = static_cast<std::uint32_t>(101 + i);
    sim::ReaderSettings own;
    own.id = wands[i].id;
    wands[i].model = sim::SimulatedReader(own).Model();
    wands[i].pullMidway = i % 2 == 1;
    wands[i].pullLate = i % 4 == 1;
    Give(wands[i]);
    // Two readers in every station to begin with.
    Dock(wands[i], *cradles[(i / 2) * kCradles + i % 2]);
  }

  // Station 0 names its store with the password in it: its hook is told the
  // store with the password masked.
  const std::string facts = dir.File("facts");
  for (int s = 0; s < kStations; ++s) {
    std::vector<std::string> argv{OrvikPath(), "watch", "--status", StatusOf(s), "--fast", "--db",
                                  server.Uri("stations") + (s == 0 ? "&password=" + std::string(PostgresServer::kPassword)
                                                                   : std::string())};
    for (int c = 0; c < kCradles; ++c) {
      argv.push_back("--device");
      argv.push_back(cradles[s * kCradles + c]->link);
    }
    if (s == 0) {
      argv.push_back("--on-download");
      argv.push_back("sh -c 'echo \"$ORVIK_STORE\" >> " + facts + "'");
    }
    watches.push_back(std::make_unique<ChildProgram>(argv));
    ASSERT_TRUE(watches.back()->Started());
  }

  // The test's own look at the store, for the moves late in a download.
  std::unique_ptr<store::Database> look;
  ASSERT_TRUE(ServeUntil(
      [&] {
        Result<std::unique_ptr<store::Database>> opened =
            store::Database::Open(server.Uri("stations"), store::Access::ReadOnly);
        if (opened) look = std::move(*opened);
        return look != nullptr;
      },
      20000));
  // Some of the reader's latest records are stored.
  const auto someStored = [&](const Wand& w) {
    std::set<std::string> batch(w.records.end() - kRecords, w.records.end());
    bool any = false;
    store::RecordFilter filter;
    filter.readerId = w.id;
    static_cast<void>(look->Records(filter, [&](const store::StoredRecord& r) {
      any = any || batch.count(r.data) > 0;
      return !any;
    }));
    return any;
  };
  std::mt19937 random(28);
  platform::EventLoop& loop = platform::EventLoop::Current();
  const platform::Micros start = loop.Now();
  int movedAfter = 0;
  int movedMidway = 0;
  int movedLate = 0;  // of those, with records stored but the reader not reset
  // Moves for 30 s: a reader whose download is over, or one in the middle
  // of it, goes to a free cradle of another station (one whose port has
  // seen its last reader leave).
  while (loop.Now() - start < 30 * platform::kSecond) {
    ServeUntil([] { return false; }, 20);
    for (Wand& w : wands) {
      const std::string state = State(*w.in);
      const bool over = state == "docked" && sim::RecordStore::ReadFrom(w.in->reader.Model()).Records().empty();
      if (state == "downloading" && w.seenDownloading < 0) w.seenDownloading = loop.Now();
      const bool held = !sim::RecordStore::ReadFrom(w.in->reader.Model()).Records().empty();
      const bool midway =
          w.pullMidway && state == "downloading" && w.seenDownloading >= 0 &&
          (w.pullLate ? held && someStored(w)
                      : loop.Now() - w.seenDownloading > static_cast<platform::Micros>(random() % 1500) * 1000);
      if (!(midway || (!w.pullMidway && over))) continue;
      std::vector<Cradle*> free;
      for (const auto& c : cradles)
        if (!Holds(*c) && StationOf(c.get()) != StationOf(w.in) && State(*c) == "empty") free.push_back(c.get());
      if (free.empty()) continue;
      Pull(w);
      if (!midway) Give(w);
      Dock(w, *free[random() % free.size()]);
      (midway ? movedMidway : movedAfter)++;
      if (midway && w.pullLate) ++movedLate;
      w.pullMidway = random() % 2 == 0;
      w.pullLate = random() % 2 == 0;
    }
  }
  // Then every reader stays where it is until all its records are stored.
  const auto allStored = [&] {
    for (const Wand& w : wands)
      if (State(*w.in) != "docked" || !sim::RecordStore::ReadFrom(w.in->reader.Model()).Records().empty()) return false;
    return true;
  };
  ASSERT_TRUE(ServeUntil(allStored, 40000));
  const double seconds = static_cast<double>(loop.Now() - start) / 1e6;
  for (auto& watch : watches) watch->Signal(SIGTERM);
  ASSERT_TRUE(ServeUntil(
      [&] {
        for (auto& watch : watches)
          if (!watch->HasEnded()) return false;
        return true;
      },
      30000));
  for (auto& watch : watches) {
    ASSERT_TRUE(watch->Finish(5000));
    EXPECT_EQ(watch->Status(), 0) << watch->Err();
    EXPECT_THAT(watch->Err(), Not(HasSubstr("deadlock"))) << watch->Err();
  }
  EXPECT_GE(movedAfter, 3);
  EXPECT_GE(movedMidway, 3);
  EXPECT_GE(movedLate, 1);

  Result<std::unique_ptr<store::Database>> db = store::Database::Open(server.Uri("stations"), store::Access::ReadOnly);
  ASSERT_TRUE(Succeeded(db));
  std::map<std::pair<std::int64_t, std::string>, int> stored;
  ASSERT_TRUE(Succeeded((*db)->Records({}, [&](const store::StoredRecord& r) {
    ++stored[{r.readerId, r.data}];
    return true;
  })));
  std::size_t given = 0;
  for (const Wand& w : wands) {
    given += w.records.size();
    for (const std::string& r : w.records) EXPECT_EQ((stored[{w.id, r}]), 1) << r << " of reader " << w.id;
  }
  EXPECT_EQ(stored.size(), given);
  const Result<std::vector<store::DownloadSummary>> downloads = (*db)->Downloads();
  ASSERT_TRUE(Succeeded(downloads));
  // No download is lost: every one has its end, and one that did not
  // complete was either taken over by a later download of the same store,
  // had the reader's reset confirmed (a reader pulled right after it), or
  // was its reader's last.
  const auto history = [&](std::int64_t reader) {
    std::string text;
    for (const store::DownloadSummary& d : *downloads)
      if (d.reportedReaderId.value_or(d.readerId) == reader)
        text += "\n  download " + std::to_string(d.id) + " on " + d.device + ": " + d.outcome + " (ComError " +
                std::to_string(d.comError) + ", " + std::to_string(d.recordsNew) + " new, " +
                std::to_string(d.recordsHeld) + " held" + (d.resetAcknowledged ? ", reset" : "") +
                (d.supersededBy != 0 ? ", taken over by " + std::to_string(d.supersededBy) : "") + ")";
    std::string logs;
    for (auto& watch : watches) logs += watch->Err();
    return text + "\n" + logs;
  };
  // Every reader ends docked and empty, so one that still held records
  // after a download was downloaded again. A download that nothing came
  // after was its reader's last: the reader was empty at each docking since,
  // which it is only once its store was reset (a reset whose confirmation
  // was lost on the line, or a reader pulled while it restarted); whether
  // its records are in the store is the exactly-once check's above.
  const auto lastOfItsReader = [&](const store::DownloadSummary& d) {
    const std::int64_t reader = d.reportedReaderId.value_or(d.readerId);
    for (const store::DownloadSummary& later : *downloads)
      if (later.id > d.id && later.reportedReaderId.value_or(later.readerId) == reader) return false;
    return true;
  };
  for (const store::DownloadSummary& d : *downloads) {
    EXPECT_FALSE(d.endedAt.empty()) << "download " << d.id << " has no end";
    if (d.outcome != "complete") {
      EXPECT_TRUE(d.resetAcknowledged || d.supersededBy != 0 || d.recordsNew + d.recordsHeld == 0 ||
                  lastOfItsReader(d))
          << "download " << d.id << history(d.reportedReaderId.value_or(d.readerId));
    }
  }
  RecordProperty("records", static_cast<int>(given));
  RecordProperty("moves_after", movedAfter);
  RecordProperty("moves_midway", movedMidway);
  RecordProperty("moves_late", movedLate);
  RecordProperty("records_per_second", std::to_string(static_cast<double>(given) / seconds));
  std::printf("%zu records of %d readers, %d moves after a download and %d during one (%d once records of it were "
              "stored), %zu downloads, in %.1f s\n",
              given, kReaders, movedAfter, movedMidway, movedLate, downloads->size(), seconds);

  // The hook was told the store, its password masked.
  const std::string told = ReadFile(facts);
  EXPECT_THAT(told, HasSubstr("***"));
  EXPECT_THAT(told, Not(HasSubstr(PostgresServer::kPassword)));
}

}  // namespace
}  // namespace clitest
