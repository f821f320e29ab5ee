// `orvik watch` end to end, in real time, on pseudo-terminals served by
// this test: readers that are docked, downloaded, left in their cradle,
// taken out and put back; a cradle whose device comes only later; a faulty
// reader beside good ones; and a stop in the middle of four downloads.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/loop/EventLoop.h"
#include "sim/Fault.h"
#include "sim/RecordStore.h"
#include "store/Database.h"
#include "tests/cli/WatchRigTest.h"
#include "tests/support/ResultAssertions.h"

namespace clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using WatchTest = WatchRigTest;
using clitest::Count;

std::size_t Count(const std::vector<std::string>& v, const std::string& x) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), x));
}

// Four cradles on one loop. A is downloaded, taken out, refilled and put
// back: two downloads. B stays docked the whole time: one download, however
// often it is probed. C's first download breaks off (garbled block reads)
// and is tried again without touching the others. D's device is held by
// another program at first: reported once, then downloaded once it is
// free.
TEST_F(WatchTest, FourCradlesDownloadEveryReaderOncePerDocking) {
  Cradle& a = Add("dockA", "A1", 4);
  Cradle& b = Add("dockB", "B1", 4);
  Cradle& c = Add("dockC", "C1", 6);
  Cradle& d = Add("dockD", "D1", 3);
  std::string error;
  const auto fault = sim::Fault::Parse("garbage,on=block-read,nth=2,times=4");
  ASSERT_TRUE(fault) << fault.Error();
  c.reader.Faults().Add(*fault);
  const int holder = open(d.link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  const std::string db = dir.File("records.db");
  auto watch = StartWatch(dir, {a.link, b.link, c.link, d.link}, {"--db", db});
  ASSERT_TRUE(watch->Started());

  ASSERT_TRUE(ServeUntil([&] { return Downloads(a) == 1 && Downloads(b) == 1; }, 25000)) << Port(a) << Port(b);
  EXPECT_EQ(Port(d).value("state", ""), "busy") << Port(d);
  close(holder);

  // A leaves its cradle, comes back from its round with new records.
  a.pty->SetDocked(false);
  ASSERT_TRUE(ServeUntil([&] { return Port(a).value("reader_docked", true) == false; }, 20000)) << Port(a);
  EXPECT_EQ(Port(a).value("state", ""), "empty");
  a.Refill("A2", 3);
  a.pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil(
      [&] { return Downloads(a) == 2 && Downloads(d) == 1 && Outcome(c) == "stored"; },
      30000))
      << Port(a) << Port(c) << Port(d);
  // B was probed all along (unlocked and restarted) but downloaded once.
  EXPECT_EQ(Downloads(b), 1);
  EXPECT_EQ(Port(b).value("state", ""), "docked");
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();

  std::vector<std::string> expectedA = RecordNames("A1", 4);
  for (const std::string& r : RecordNames("A2", 3)) expectedA.push_back(r);
  EXPECT_EQ(a.StoredRecords(), expectedA);
  EXPECT_EQ(b.StoredRecords(), RecordNames("B1", 4));
  EXPECT_EQ(d.StoredRecords(), RecordNames("D1", 3));
  // C's broken download stored what it had read; the next one stored all.
  // The row file has the first ones twice, the database once.
  const std::vector<std::string> storedC = c.StoredRecords();
  for (const std::string& r : RecordNames("C1", 6)) EXPECT_GE(Count(storedC, r), 1u) << r;
  EXPECT_EQ(Port(c).value("downloads", 0), 2);

  const std::vector<std::string> inStore = StoredInDatabase(db);
  std::vector<std::string> all = expectedA;
  for (const auto& names : {RecordNames("B1", 4), RecordNames("C1", 6), RecordNames("D1", 3)})
    all.insert(all.end(), names.begin(), names.end());
  for (const std::string& r : all) EXPECT_EQ(Count(inStore, r), 1u) << r;
  EXPECT_EQ(inStore.size(), all.size());
  Result<std::unique_ptr<store::Database>> database = store::Database::Open(db);
  ASSERT_TRUE(Succeeded(database));
  const Result<std::vector<store::DownloadSummary>> downloads = (*database)->Downloads();
  ASSERT_TRUE(Succeeded(downloads));
  int failedC = 0;
  for (const store::DownloadSummary& d : *downloads) {
    if (d.device != c.link || d.outcome != "failed") continue;
    ++failedC;
    EXPECT_FALSE(d.resetAcknowledged);
    EXPECT_NE(d.supersededBy, 0);
  }
  EXPECT_EQ(failedC, 1);

  // Every reader was reset once a docking, after its records were stored,
  // and holds nothing now; B heard many unlocks but one map read.
  EXPECT_EQ(a.Heard("W 0800.42"), 2);
  EXPECT_EQ(b.Heard("W 0800.42"), 1);
  EXPECT_EQ(b.Heard("R 0800.42"), 1);
  EXPECT_GE(b.Heard("I "), 3);
  EXPECT_EQ(c.Heard("W 0800.42"), 1);
  EXPECT_EQ(d.Heard("W 0800.42"), 1);
  for (const auto& cr : cradles) EXPECT_TRUE(sim::RecordStore::ReadFrom(cr->reader.Model()).Records().empty());

  const std::string& log = watch->Err();
  EXPECT_EQ(Count(log, a.link + ": reader docked"), 2u) << log;
  EXPECT_EQ(Count(log, a.link + ": reader removed"), 1u) << log;
  EXPECT_EQ(Count(log, b.link + ": reader docked"), 1u) << log;
  EXPECT_EQ(Count(log, d.link + ": in use by another program"), 1u) << log;
  EXPECT_THAT(log, HasSubstr(c.link + ": download failed: ComError 255"));
  EXPECT_THAT(log, HasSubstr(a.link + ": 3 records stored (0 already held), download "));
  // The first block held 3 of C's records; the next download took them over.
  EXPECT_THAT(log, HasSubstr(c.link + ": 3 records stored (3 already held)"));
  // One plain line an event: no escapes, no carriage returns.
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// A port named before its device exists is waited for without polling and
// picked up within 2 s of the device's appearance; with --init-after an
// Initialize follows its download.
TEST_F(WatchTest, ADeviceThatAppearsLaterIsPickedUpWithinTwoSeconds) {
  Cradle& later = Add("ready", "L1", 2);
  const std::string name = dir.File("by-path/cradle-1");  // not even its directory exists yet
  auto watch = StartWatch(dir, {name}, {"--init-after"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return State(name) == "waiting-for-device"; }, 5000));
  ServeUntil([] { return false; }, 500);

  ASSERT_EQ(mkdir(dir.File("by-path").c_str(), 0755), 0);
  ASSERT_EQ(symlink(later.pty->DevicePath().c_str(), name.c_str()), 0);
  const auto appeared = std::chrono::steady_clock::now();
  const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - appeared).count(); };
  // Picked up: the port leaves its wait for the device and takes it into use.
  ASSERT_TRUE(ServeUntil([&] { return State(name) != "waiting-for-device"; }, 5000)) << PortStatus(Status(), name);
  const double pickedUp = since();
  EXPECT_LT(pickedUp, 2.0);
  RecordProperty("picked_up_after_ms", static_cast<int>(pickedUp * 1000));
  // The reader in it answers the first probe: its download starts (the
  // benchmark measures how soon on a quiet machine).
  ASSERT_TRUE(ServeUntil([&] { return State(name) == "downloading"; }, 5000)) << PortStatus(Status(), name);
  RecordProperty("downloading_after_ms", static_cast<int>(since() * 1000));
  // Then the Initialize: unlocked with 0, its clock and ID written once more.
  ASSERT_TRUE(ServeUntil([&] { return State(name) == "docked" && later.Heard("W 084C.04") == 1; }, 20000))
      << PortStatus(Status(), name);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  EXPECT_EQ(PortStatus(Status(), name).value("downloads", 0), 1);
  EXPECT_EQ(later.Heard("W 0845.05"), 2);
  EXPECT_EQ(later.Heard("W 0800.42"), 2);  // the download's reset, then the Initialize's
  EXPECT_THAT(watch->Err(), HasSubstr(name + ": reader initialized: clock set, reader ID 0, data map reset"));
  EXPECT_THAT(watch->Err(), HasSubstr(name + ": device not present; waiting for it to appear"));
  EXPECT_THAT(watch->Err(), HasSubstr(name + ": device appeared"));
}

// The reader's clock against the setting the watch gave it: right at the
// second download; 7 minutes behind it at the third (a reader whose clock
// was set back meanwhile), which the status file tells and the log warns
// of once the download has set it again.
TEST_F(WatchTest, AReadersClockBehindItsLastSettingIsToldAndWarnedOf) {
  Cradle& c = Add("drift", "D1", 2);
  c.reader.Model().SetReaderId(300);
  const std::string db = dir.File("records.db");
  auto watch = StartWatch(dir, {c.link}, {"--db", db});
  ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == 1 && State(c.link) == "docked"; }, 20000)) << Port(c);
  const auto redock = [&](int minutes, const std::string& prefix, int downloads) {
    c.pty->SetDocked(false);
    ASSERT_TRUE(ServeUntil([&] { return State(c.link) == "empty"; }, 20000)) << Port(c);
    const std::optional<sim::ClockTime> set = c.reader.Model().Clock();
    ASSERT_TRUE(set);
    c.reader.Model().SetClock(sim::ClockTime::FromSeconds(set->ToSeconds() + minutes * 60));
    c.Refill(prefix, 2);
    c.pty->SetDocked(true);
    ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == downloads && State(c.link) == "docked"; }, 30000))
        << Port(c);
  };
  redock(0, "D2", 2);
  EXPECT_EQ(Port(c).value("clock_drift_minutes", nlohmann::json()), 0) << Port(c);
  redock(-7, "D3", 3);
  const nlohmann::json drift = Port(c).value("clock_drift_minutes", nlohmann::json());
  ASSERT_TRUE(drift.is_number()) << Port(c);
  // To the minute the reader was given: one either way where the setting
  // fell on a minute's 35th second.
  EXPECT_GE(drift.get<int>(), -8);
  EXPECT_LE(drift.get<int>(), -6);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  EXPECT_THAT(watch->Err(), HasSubstr("reader 300's clock was " + std::to_string(-drift.get<int>()) +
                                      " minutes slow; it has been set"));
  EXPECT_EQ(Count(watch->Err(), "'s clock was"), 1u) << watch->Err();
}

// Readers named by the ID they report, with the default --id 0: reader 300
// is downloaded, then taken out and reader 301 put in its place 1 s later,
// before the watch could see the cradle empty. The probe tells them apart
// and downloads 301; the log, the status file and the database name each.
TEST_F(WatchTest, AReaderSwappedInASecondLaterIsDownloadedAndNamedByItsId) {
  Cradle& c = Add("swap", "S1", 3);
  c.reader.Model().SetReaderId(300);
  const std::string db = dir.File("records.db");
  auto watch = StartWatch(dir, {c.link}, {"--db", db});
  ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == 1 && State(c.link) == "docked"; }, 20000)) << Port(c);
  EXPECT_EQ(Port(c).value("reader_id", nlohmann::json()), 300) << Port(c);

  c.pty->SetDocked(false);
  ServeUntil([] { return false; }, 1000);
  c.reader.Model().SetReaderId(301);
  c.Refill("S2", 2);
  c.pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == 2 && State(c.link) == "docked"; }, 30000)) << Port(c);
  EXPECT_EQ(Port(c).value("reader_id", nlohmann::json()), 301) << Port(c);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();

  const std::string& log = watch->Err();
  EXPECT_THAT(log, HasSubstr(c.link + ": reader docked: reader 301 in place of reader 300"));
  EXPECT_EQ(Count(log, "3 records stored (0 already held), download 1, from reader 300"), 1u) << log;
  EXPECT_EQ(Count(log, "2 records stored (0 already held), download 2, from reader 301"), 1u) << log;
  EXPECT_TRUE(sim::RecordStore::ReadFrom(c.reader.Model()).Records().empty());
  Result<std::unique_ptr<store::Database>> database = store::Database::Open(db);
  ASSERT_TRUE(Succeeded(database));
  const Result<std::vector<store::DownloadSummary>> downloads = (*database)->Downloads();
  ASSERT_TRUE(Succeeded(downloads));
  std::map<std::int64_t, std::int64_t> recordsByReader;
  for (const store::DownloadSummary& d : *downloads) {
    ASSERT_TRUE(d.reportedReaderId.has_value());
    recordsByReader[*d.reportedReaderId] += d.recordsNew;
  }
  EXPECT_EQ(recordsByReader, (std::map<std::int64_t, std::int64_t>{{300, 3}, {301, 2}}));
}

// Readers locked to their own IDs: --id DEVICE=N unlocks that port's reader
// with its ID, and --id N every other port's. A reader unlocked with an ID
// not its own keeps silent, as an empty cradle does.
TEST_F(WatchTest, APortsOwnIdUnlocksItsReaderAndTheOthersTakeThePlainOne) {
  Cradle& own = Add("own", "O1", 2);
  Cradle& other = Add("other", "T1", 2);
  own.reader.Model().SetReaderId(300);
  other.reader.Model().SetReaderId(301);
  auto watch = StartWatch(dir, {own.link, other.link}, {"--id", own.link + "=300", "--id", "7"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return Downloads(own) == 1 && State(own.link) == "docked"; }, 20000)) << Port(own);
  // Long enough for two of the other port's probes, unlocks with ID 7, to go unanswered.
  ASSERT_TRUE(ServeUntil([&] { return other.Heard("I 00000007") >= 2; }, 20000)) << Port(other);
  EXPECT_EQ(Port(own).value("reader_id", nlohmann::json()), 300);
  EXPECT_EQ(Downloads(other), 0);
  EXPECT_EQ(State(other.link), "empty");
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  EXPECT_EQ(own.StoredRecords(), RecordNames("O1", 2));
  EXPECT_GE(own.Heard("I 0000012C"), 1);  // 300
  EXPECT_EQ(other.Heard("I 0000012C"), 0);
  EXPECT_EQ(sim::RecordStore::ReadFrom(other.reader.Model()).Records().size(), 2u);
}

// A USB adapter pulled out with its reader docked, then plugged in again
// with the reader back from a round: the port waits for the device without
// an error storm and downloads the new records once it is back.
TEST_F(WatchTest, AnAdapterPulledOutIsWaitedForAndItsReaderDownloadedWhenBack) {
  Cradle& c = Add("usb0", "P1", 2);
  auto watch = StartWatch(dir, {c.link});
  ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == 1 && State(c.link) == "docked"; }, 15000)) << Port(c);
  c.pty->Close();
  unlink(c.link.c_str());
  ASSERT_TRUE(ServeUntil([&] { return State(c.link) == "waiting-for-device"; }, 10000)) << Port(c);
  c.Refill("P2", 2);
  c.pty = std::make_unique<sim::PtyAttachment>(c.reader, sim::PtyAttachment::Options{});
  ASSERT_EQ(c.pty->Open().Error(), "");
  ASSERT_EQ(symlink(c.pty->DevicePath().c_str(), c.link.c_str()), 0);
  ASSERT_TRUE(ServeUntil([&] { return Downloads(c) == 2; }, 15000)) << Port(c);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0);
  std::vector<std::string> expected = RecordNames("P1", 2);
  for (const std::string& r : RecordNames("P2", 2)) expected.push_back(r);
  EXPECT_EQ(c.StoredRecords(), expected);
  const std::string& log = watch->Err();
  EXPECT_EQ(Count(log, c.link + ": device went away"), 1u) << log;
  EXPECT_EQ(Count(log, c.link + ": device not present; waiting for it to appear"), 1u) << log;
  EXPECT_EQ(Count(log, "ComError"), 0u) << log;
}

// SIGTERM while four readers are in their record phase: every reader is
// restarted and none is reset, every row written is one of its records in
// order, and the watch exits 0. A second signal ends it at once.
TEST_F(WatchTest, StopDuringFourDownloadsRestartsEveryReaderWithoutReset) {
  for (const char* name : {"s1", "s2", "s3", "s4"}) Add(name, name, 40);
  auto watch = StartWatch(dir, Links());
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil(
      [&] {
        for (const auto& c : cradles)
          if (c->StoredRecords().size() < 2) return false;
        return true;
      },
      25000));
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  for (const auto& c : cradles) {
    const std::vector<std::string> all = RecordNames(c->link.substr(c->link.size() - 2), 40);
    const std::vector<std::string> stored = c->StoredRecords();
    ASSERT_LT(stored.size(), all.size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), all.begin())) << c->link;
    EXPECT_EQ(c->Heard("W 0800.42"), 0) << c->link;
    const auto commands = c->reader.Log().Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "G") << c->link;
    EXPECT_EQ(sim::RecordStore::ReadFrom(c->reader.Model()).Records().size(), 40u) << c->link;
    EXPECT_EQ(Outcome(*c), "stopped");
  }
  EXPECT_THAT(watch->Err(), HasSubstr("stopping on SIGTERM"));
  EXPECT_THAT(watch->Err(), HasSubstr("download stopped by signal 15 (SIGTERM)"));
  EXPECT_THAT(watch->Err(), Not(HasSubstr("did not answer")));
}

// Records that cannot be stored (a full disk) stop the download before the
// reader is reset: it keeps every record, and once the file can be written
// again the next attempt stores them all.
TEST_F(WatchTest, ARecordFileThatCannotBeWrittenLeavesTheReaderUnreset) {
  Cradle& c = Add("full", "F1", 3);
  ASSERT_EQ(symlink("/dev/full", c.output.c_str()), 0);
  auto watch = StartWatch(dir, {c.link});
  ASSERT_TRUE(ServeUntil([&] { return Outcome(c) == "stopped"; }, 15000))
      << Port(c);
  EXPECT_EQ(c.Heard("W 0800.42"), 0);
  EXPECT_EQ(c.reader.Log().Commands().back(), "G");
  EXPECT_EQ(sim::RecordStore::ReadFrom(c.reader.Model()).Records().size(), 3u);

  unlink(c.output.c_str());
  ASSERT_TRUE(ServeUntil([&] { return Outcome(c) == "stored"; }, 20000))
      << Port(c);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0);
  EXPECT_EQ(c.StoredRecords(), RecordNames("F1", 3));
  EXPECT_EQ(c.Heard("W 0800.42"), 1);
  EXPECT_THAT(watch->Err(), HasSubstr(c.link + ": cannot store the download"));
}

TEST_F(WatchTest, ASecondSignalStopsAtOnce) {
  Add("slow", "X", 40);
  auto watch = StartWatch(dir, {cradles[0]->link});
  ASSERT_TRUE(ServeUntil([&] { return cradles[0]->StoredRecords().size() >= 1; }, 15000));
  // The reader stops answering, so the first stop waits for its restart.
  cradles[0]->pty->SetDocked(false);
  watch->Signal(SIGTERM);
  // The second only once the first was taken (the status file says so), so
  // the two are never merged into one pending signal.
  ASSERT_TRUE(ServeUntil(
      [&] {
        const nlohmann::json st = nlohmann::json::parse(ReadFile(Status()), nullptr, false);
        return st.is_object() && st.value("stopping", false);
      },
      5000));
  watch->Signal(SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(watch->Finish(5000));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 1.0);
  EXPECT_EQ(watch->Status(), 128 + SIGTERM) << watch->Err();
}

// Bad usage is one line and exit status 2, before any port is touched.
TEST(WatchUsageTest, BadUsageIsOneLineAndStatusTwo) {
  TempDir dir;
  const std::string out = dir.Path();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } const cases[] = {
      {{"--output-dir", out}, "--device"},
      {{"--device", "/dev/a"}, "--db or --output-dir"},
      // Past four ports, in different groups: the main process checks them all.
      {{"--device", "/dev/x/tty1", "--device", "/dev/b", "--device", "/dev/c", "--device", "/dev/d", "--device",
        "/dev/y/tty1", "--output-dir", out},
       "share the record file"},
      {{"--device", "/dev/a", "--device", "/dev/a", "--output-dir", out}, "named twice"},
      // Two names whose record files would be one.
      {{"--device", "/dev/x/tty1", "--device", "/dev/y/tty1", "--output-dir", out}, "share the record file"},
      {{"--device", "/dev/a", "--output-dir", dir.File("missing")}, "--output-dir"},
      {{"--device", "/dev/a", "--output-dir", out, "--program", "/etc/hostname"}, "--init-after"},
      {{"--device", "/dev/a", "--output-dir", out, "--id", "65536"}, "--id"},
      // a port's own ID: for one of the --device names, once, and an ID
      {{"--device", "/dev/a", "--output-dir", out, "--id", "/dev/b=5"}, "'/dev/b' is not one of the --device names"},
      {{"--device", "/dev/a", "--output-dir", out, "--id", "/dev/a=65536"}, "--id"},
      {{"--device", "/dev/a", "--output-dir", out, "--id", "=5"}, "names no device"},
      {{"--device", "/dev/a", "--output-dir", out, "--id", "/dev/a=1", "--id", "/dev/a=2"}, "given twice"},
      {{"--device", "/dev/a", "--output-dir", out, "--id", "1", "--id", "2"}, "given twice"},
      {{"--device", "/dev/a", "--output-dir", out, "--every", "0"}, "--every"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"watch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunOrvik(args, 10000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A watch that fails to start leaves no empty database behind: a file it
// made is removed again, one that was there keeps its rows.
TEST(WatchUsageTest, AFailedStartLeavesNoNewDatabase) {
  TempDir dir;
  const std::string made = dir.File("new.db");
  const std::vector<std::string> failing{"watch", "--device", "/dev/a", "--library", dir.File("no-such-library.so")};
  std::vector<std::string> args = failing;
  args.insert(args.end(), {"--db", made});
  const RunResult r = RunOrvik(args, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    EXPECT_NE(access((made + suffix).c_str(), F_OK), 0) << made + suffix << " was left";

  // An existing database stays, with its tables.
  const std::string kept = dir.File("kept.db");
  const RunResult first = RunOrvik({"download", "--simulate", "--instant", "--fast", "--db", kept}, 30000);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string before = ReadFile(kept);
  args = failing;
  args.insert(args.end(), {"--db", kept});
  EXPECT_EQ(RunOrvik(args, 20000).status, 1);
  EXPECT_EQ(ReadFile(kept).size(), before.size());
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace clitest
