// One docking station on the virtual clock, so hours of waiting run in
// moments and every count is exact: a control on a virtual line to a
// simulated reader that is docked and taken out, driven by its
// PortWatcher, its downloads going to a sink that remembers them.
#include "cli/watch/PortWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Control.h"
#include "host/Host.h"
#include "platform/comm/DeviceTable.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/loop/EventLoop.h"
#include "sim/Fault.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"
#include "tests/cli/ResetCases.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"

namespace cli {
namespace {

using platform::kSecond;

constexpr platform::Micros kMinute = 60 * kSecond;

// Every download the watcher began, with its rows and its end.
class RememberingSink {
 public:
  struct Download {
    std::vector<store::InputRow> rows;
    store::DownloadEnd end;
    bool ended = false;
  };
  // One download's sink, writing into its entry.
  class One : public store::RecordSink {
   public:
    One(RememberingSink& all, std::size_t index) : all_(all), index_(index) {}
    Result<void> Write(const store::InputRow& row) override {
      all_.downloads[index_].rows.push_back(row);
      return {};
    }
    Result<void> Finish(const store::DownloadEnd& end) override {
      all_.downloads[index_].end = end;
      all_.downloads[index_].ended = true;
      return {};
    }

   private:
    RememberingSink& all_;
    std::size_t index_;
  };
  PortWatcher::OpenRecords Opener() {
    return [this](const store::DownloadStart&) -> Result<std::unique_ptr<store::RecordSink>> {
      downloads.emplace_back();
      return std::unique_ptr<store::RecordSink>(std::make_unique<One>(*this, downloads.size() - 1));
    };
  }
  std::vector<Download> downloads;
};

class PortWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{2025, 6, 2, 8, 0, 0, 0});
    Refill("R", 5);
    attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
    platform::AttachVirtualLine(1, attachment->Line());
    host = std::make_unique<vbhost::Host>();
    const Result<vbhost::ControlLibrary*> loaded = host->LoadControl(ORVIK_LIBRARY_PATH, true);
    ASSERT_TRUE(Succeeded(loaded));
    library = *loaded;
    vbhost::Form& form = host->CreateForm("Docks", 220, 80);
    const Result<vbhost::Control*> placed = form.PlaceControl(*library->FindModel("Orvik"), 10, 10, 200, 60);
    ASSERT_TRUE(Succeeded(placed));
    control = *placed;
    logFd = open(dir.File("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_TRUE(Succeeded(devices.Start()));
    platform::SetTextRunObserver([this](HWND hwnd, const platform::TextRun& run) {
      if (watcher && hwnd == control->Window()) watcher->OnControlText(run.text);
    });
  }
  void TearDown() override {
    platform::SetTextRunObserver(nullptr);
    watcher.reset();
    host.reset();
    attachment.reset();
    if (logFd >= 0) close(logFd);
    platform::ResetPlatform();
  }

  void Start(PortWatcher::Settings s = {}) {
    // The port's name must exist; the virtual line stands behind it.
    clitest::WriteFile(dir.File("dock"), "");
    s.port = 1;
    s.device = dir.File("dock");
    log = std::make_unique<WatchLog>(true, logFd);
    watcher = std::make_unique<PortWatcher>(*control, *library, s, sink.Opener(), devices, *log, [this] {
      if (onChange) onChange();
    });
    ASSERT_TRUE(Succeeded(watcher->Configure()));
    platform::AttachVirtualLine(1, attachment->Line());
    watcher->Start();
  }
  void Run(platform::Micros duration) { platform::EventLoop::Current().RunFor(duration); }
  // A reader with five records and this fault, and no watcher yet.
  void FreshReader(const char* fault) {
    Result<sim::Fault> parsed = sim::Fault::Parse(fault);
    ASSERT_TRUE(Succeeded(parsed));
    reader.Faults() = sim::FaultPlan();
    reader.Faults().Add(*parsed);
    sink.downloads.clear();
    watcher.reset();
    Refill("R", 5);
  }
  void Refill(const std::string& prefix, int count) {
    sim::RecordStore store;
    const sim::ClockTime clock = reader.Model().Clock().value_or(sim::ClockTime{1996, 1, 5, 14, 30, 0});
    for (const std::string& name : clitest::Lines([&] {
           std::string names;
           for (int i = 1; i <= count; ++i) names += prefix + std::to_string(i) + "\n";
           return names;
         }()))
      store.Add({sim::ClockTime::FromSeconds(clock.ToSeconds() + 64 * static_cast<int>(store.Records().size())),
                 name});
    ASSERT_EQ(store.WriteTo(reader.Model()).Error(), "");
  }
  int Heard(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : reader.Log().Commands()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::string Log() const { return clitest::ReadFile(dir.File("log")); }
  static std::size_t Count(const std::string& text, const std::string& x) {
    std::size_t n = 0;
    for (std::size_t at = text.find(x); at != std::string::npos; at = text.find(x, at + 1)) ++n;
    return n;
  }
  std::size_t Records(const RememberingSink::Download& d) const {
    std::size_t n = 0;
    for (const store::InputRow& r : d.rows) n += r.type == 1 ? 1 : 0;
    return n;
  }

  clitest::TempDir dir;
  sim::SimulatedReader reader{sim::ReaderSettings{0, sim::ClockTime{1996, 1, 5, 14, 30, 0}, false}};
  std::unique_ptr<sim::VirtualLineAttachment> attachment;
  std::unique_ptr<vbhost::Host> host;
  vbhost::ControlLibrary* library = nullptr;
  vbhost::Control* control = nullptr;
  int logFd = -1;
  DeviceAppearance devices;
  RememberingSink sink;
  std::unique_ptr<WatchLog> log;
  std::unique_ptr<PortWatcher> watcher;
  std::function<void()> onChange;  // after every change of the watcher's state
};

// Half an hour in the cradle: one download, one reset, and the reader is
// probed gently all the while (an unlock every 3 to 5 s, each answered by
// a restart).
TEST_F(PortWatcherTest, AReaderLeftDockedIsDownloadedOnce) {
  Start();
  Run(30 * kMinute);
  ASSERT_EQ(sink.downloads.size(), 1u);
  EXPECT_EQ(sink.downloads[0].end.outcome, store::Outcome::Complete);
  EXPECT_TRUE(sink.downloads[0].end.resetAcknowledged);
  EXPECT_EQ(Records(sink.downloads[0]), 5u);
  // Rows in ISO 8601, the moment to the second (the first record is at the
  // reader's clock).
  EXPECT_EQ(sink.downloads[0].rows[1].date, "1996-01-05");
  EXPECT_EQ(sink.downloads[0].rows[1].time, "14:30:00");
  EXPECT_EQ(sink.downloads[0].rows[1].timestamp, "1996-01-05T14:30:00");
  EXPECT_EQ(Heard("R 0800.42"), 1);
  EXPECT_EQ(Heard("W 0800.42"), 1);
  const int unlocks = Heard("I ");
  EXPECT_GE(unlocks, 30 * 60 / 5);
  EXPECT_LE(unlocks, 30 * 60 / 3);
  EXPECT_EQ(Heard("G"), unlocks);  // every probe ends with the reader restarted
  EXPECT_EQ(watcher->CurrentState(), PortWatcher::State::Docked);
  EXPECT_EQ(Count(Log(), "reader docked"), 1u);
}

// An empty cradle for ten minutes: no download, no error, and no more than
// one unlock every 2 s. Nobody hears the unlocks, so the probes are counted
// by the port's openings: each is one Download whose six unlocks go 2 s
// apart before it gives up.
TEST_F(PortWatcherTest, AnEmptyCradleIsProbedAtMostEveryTwoSeconds) {
  attachment->SetDocked(false);
  PortWatcher::Settings s;
  s.shortProbe = 0;  // the control's whole time-out: six unlocks a probe
  Start(s);
  Run(10 * kMinute);
  EXPECT_TRUE(sink.downloads.empty());
  int probes = 0;
  for (const auto& e : reader.Log().Entries()) probes += e.text == "port opened" ? 1 : 0;
  EXPECT_LE(6 * probes, 10 * 60 / 2);
  EXPECT_GE(6 * probes, 10 * 60 / 3);
  EXPECT_EQ(watcher->CurrentState(), PortWatcher::State::Empty);
  EXPECT_EQ(Log(), "");  // an empty cradle is no event
}

// As the watch probes: one unlock, cut short 1.3 s after the probe began
// when the line stayed silent, then 7 s of rest; a reader put in is
// downloaded within one such round.
TEST_F(PortWatcherTest, AnEmptyCradleIsProbedWithOneUnlockARoundAndAReaderPutInIsDownloadedWithinIt) {
  attachment->SetDocked(false);
  Start();
  Run(10 * kMinute);
  EXPECT_TRUE(sink.downloads.empty());
  std::vector<platform::Micros> opened;
  for (const auto& e : reader.Log().Entries())
    if (e.text == "port opened") opened.push_back(e.time);
  const platform::Micros round = PortWatcher::kShortProbe + PortWatcher::kShortProbePause;
  ASSERT_GE(opened.size(), 2u);
  for (std::size_t i = 1; i < opened.size(); ++i) {
    EXPECT_GE(opened[i] - opened[i - 1], round) << i;
    EXPECT_LE(opened[i] - opened[i - 1], round + kSecond) << i;
  }
  EXPECT_EQ(watcher->CurrentState(), PortWatcher::State::Empty);
  EXPECT_EQ(Log(), "");

  attachment->SetDocked(true);
  const platform::Micros docked = platform::EventLoop::Current().Now();
  while (watcher->CurrentState() != PortWatcher::State::Downloading &&
         platform::EventLoop::Current().Now() - docked < kMinute)
    Run(100 * platform::kMillisecond);
  EXPECT_LE(platform::EventLoop::Current().Now() - docked, round + kSecond);
  Run(1 * kMinute);
  ASSERT_EQ(sink.downloads.size(), 1u);
  EXPECT_EQ(Records(sink.downloads[0]), 5u);
  EXPECT_EQ(Count(Log(), "reader docked"), 1u);
}

// Taken out, the reader is noticed gone within the probe's length (six
// unanswered unlocks); put back with new records, it is downloaded again.
TEST_F(PortWatcherTest, TakenOutAndPutBackItIsDownloadedAgain) {
  Start();
  Run(1 * kMinute);
  ASSERT_EQ(sink.downloads.size(), 1u);
  attachment->SetDocked(false);
  const platform::Micros out = platform::EventLoop::Current().Now();
  while (watcher->ReaderDocked() && platform::EventLoop::Current().Now() - out < kMinute) Run(100 * platform::kMillisecond);
  EXPECT_FALSE(watcher->ReaderDocked());
  EXPECT_LE(platform::EventLoop::Current().Now() - out, 20 * kSecond);
  Refill("S", 3);
  attachment->SetDocked(true);
  Run(1 * kMinute);
  ASSERT_EQ(sink.downloads.size(), 2u);
  EXPECT_EQ(Records(sink.downloads[1]), 3u);
  EXPECT_EQ(sink.downloads[1].rows.back().record, "S3");
  EXPECT_EQ(Count(Log(), "reader removed"), 1u);
  EXPECT_EQ(Count(Log(), "reader docked"), 2u);
}

// A reader swapped in within moments of the last one leaving (out for
// 1.5 s, well inside the six unanswered unlocks that tell an empty cradle)
// is a reader of its own: the probe tells it by its ID, or by its record
// count where the IDs are equal or not read, and downloads it.
struct Swap {
  std::uint32_t id;   // the reader put in; the one taken out is 300
  int records;
  bool readIdentity;
  const char* said;   // in the log
};

TEST_F(PortWatcherTest, AReaderSwappedInWithinMomentsIsDownloaded) {
  for (const Swap& c : {Swap{301, 3, true, "reader docked: reader 301 in place of reader 300"},
                        Swap{301, 0, true, "reader 301 held no records"},
                        Swap{300, 3, true, "holds records that were not downloaded"},
                        Swap{300, 3, false, "holds records that were not downloaded"}}) {
    SCOPED_TRACE(std::to_string(c.id) + (c.readIdentity ? " read" : " not read"));
    watcher.reset();
    sink.downloads.clear();
    reader.Model().SetReaderId(300);
    Refill("A", 5);
    const int resetsBefore = Heard("W 0800.42");
    PortWatcher::Settings s;
    s.readIdentity = c.readIdentity;
    Start(s);
    Run(1 * kMinute);
    ASSERT_EQ(sink.downloads.size(), 1u);
    EXPECT_EQ(watcher->ReaderId(), c.readIdentity ? std::optional<std::int64_t>(300) : std::nullopt);

    attachment->SetDocked(false);
    Run(1500 * platform::kMillisecond);
    reader.Model().SetReaderId(c.id);
    Refill("B", c.records);
    attachment->SetDocked(true);
    Run(1 * kMinute);

    ASSERT_EQ(sink.downloads.size(), 2u) << Log();
    EXPECT_EQ(sink.downloads[1].end.outcome, store::Outcome::Complete);
    EXPECT_EQ(Records(sink.downloads[1]), static_cast<std::size_t>(c.records));
    EXPECT_NE(Log().find(c.said), std::string::npos) << Log();
    if (c.readIdentity) {
      EXPECT_EQ(watcher->ReaderId(), c.id);
    }
    EXPECT_TRUE(sim::RecordStore::ReadFrom(reader.Model()).Records().empty());
    // And the reader put in is then left alone like any other.
    Run(5 * kMinute);
    EXPECT_EQ(sink.downloads.size(), 2u);
    EXPECT_EQ(Heard("W 0800.42") - resetsBefore, c.records > 0 ? 2 : 1) << "resets";
    watcher->Stop();
    for (int i = 0; i < 600 && !watcher->Stopped(); ++i) Run(100 * platform::kMillisecond);
  }
}

// With --every, a reader that stays docked is downloaded again once the
// time has passed since its last download, and not before.
TEST_F(PortWatcherTest, EveryDownloadsADockedReaderAgainAfterItsTime) {
  PortWatcher::Settings s;
  s.every = 10 * kMinute;
  Start(s);
  Run(9 * kMinute);
  EXPECT_EQ(sink.downloads.size(), 1u);
  Refill("T", 2);  // scanned while docked
  Run(2 * kMinute);
  ASSERT_EQ(sink.downloads.size(), 2u);
  EXPECT_EQ(Records(sink.downloads[1]), 2u);
  EXPECT_EQ(Count(Log(), "reader docked"), 1u);
}

// Stopped while the reader is being probed in its cradle, or while it is
// downloaded: the reader is restarted, not reset, and the watcher stops.
TEST_F(PortWatcherTest, StopMidDownloadRestartsTheReaderWithoutReset) {
  Refill("U", 40);
  Start();
  while (sink.downloads.empty() || Records(sink.downloads[0]) < 3) Run(100 * platform::kMillisecond);
  watcher->Stop();
  Run(30 * kSecond);
  EXPECT_TRUE(watcher->Stopped());
  ASSERT_EQ(sink.downloads.size(), 1u);
  EXPECT_EQ(sink.downloads[0].end.outcome, store::Outcome::Stopped);
  EXPECT_FALSE(sink.downloads[0].end.resetAcknowledged);
  EXPECT_EQ(Heard("W 0800.42"), 0);
  EXPECT_EQ(reader.Log().Commands().back(), "G");
  EXPECT_EQ(sim::RecordStore::ReadFrom(reader.Model()).Records().size(), 40u);
}

// The watch follows the same rule as a download: a failure after the
// reader confirmed the reset of its record store ends a final download, one
// on the reset itself an unfinished one.
TEST_F(PortWatcherTest, AFailureAfterTheConfirmedResetIsFinalOneBeforeIsNot) {
  for (const clitest::ResetCase& c : clitest::kResetCases) {
    SCOPED_TRACE(c.fault);
    FreshReader(c.fault);
    Start();
    for (int i = 0; i < 600 && (sink.downloads.empty() || !sink.downloads[0].ended); ++i)
      Run(100 * platform::kMillisecond);
    ASSERT_FALSE(sink.downloads.empty());
    ASSERT_TRUE(sink.downloads[0].ended);
    EXPECT_EQ(sink.downloads[0].end.outcome, store::Outcome::Failed);
    EXPECT_EQ(sink.downloads[0].end.resetAcknowledged, c.resetAcknowledged);
    const std::string said = c.resetAcknowledged ? "the reader had already confirmed its reset"
                                                 : "the reader keeps its records";
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
    // Tried again: the reset took effect in both cases (answered or not), so
    // the reader holds nothing and that download works, recorded as every
    // download that works though it delivers no row.
    for (int i = 0; i < 600 && (sink.downloads.size() < 2 || !sink.downloads[1].ended); ++i)
      Run(100 * platform::kMillisecond);
    ASSERT_EQ(sink.downloads.size(), 2u);
    EXPECT_EQ(sink.downloads[1].end.outcome, store::Outcome::Complete);
    EXPECT_TRUE(sink.downloads[1].rows.empty());
    watcher->Stop();
    for (int i = 0; i < 600 && !watcher->Stopped(); ++i) Run(100 * platform::kMillisecond);
  }
}

// A reader that keeps failing is tried again after 5 s, 10, 20, 40 ... at
// most 5 min apart, and its port needs attention after the third failure in
// a row, said once in the log at warning priority and once to the attention
// callback. Only attempts the reader answered leave a row in the store.
// Taken out and docked again (mended), it starts afresh.
struct FailingReader {
  const char* fault;
  int rows;  // downloads in the store; -1: one for every attempt (each answered the unlock)
};

TEST_F(PortWatcherTest, AFailingReaderIsTriedLessOftenAndNeedsAttentionAfterThree) {
  for (const FailingReader& c : {FailingReader{"garbage,times=all", 0},
                                 FailingReader{"garbage,on=count-read,times=all", -1},
                                 FailingReader{"garbage,on=block-read,times=all", -1}}) {
    SCOPED_TRACE(c.fault);
    FreshReader(c.fault);
    ASSERT_EQ(ftruncate(logFd, 0), 0);
    ASSERT_EQ(lseek(logFd, 0, SEEK_SET), 0);
    const std::size_t entriesBefore = reader.Log().Entries().size();
    const auto attempts = [&] {
      std::vector<std::pair<platform::Micros, platform::Micros>> spans;  // port opened, port closed
      for (std::size_t i = entriesBefore; i < reader.Log().Entries().size(); ++i) {
        const sim::Transcript::Entry& e = reader.Log().Entries()[i];
        if (e.text == "port opened") spans.push_back({e.time, 0});
        if (e.text == "port closed" && !spans.empty()) spans.back().second = e.time;
      }
      return spans;
    };
    std::optional<std::size_t> attemptsAtAttention;
    int attentionCalls = 0;
    onChange = [&] {
      if (watcher->CurrentState() == PortWatcher::State::NeedsAttention && !attemptsAtAttention)
        attemptsAtAttention = attempts().size();
    };
    int committedCalls = 0;
    Start();
    watcher->OnDownloadCommitted([&](const DownloadFacts&) { ++committedCalls; });
    watcher->OnNeedsAttention([&](const DownloadFacts& facts) {
      ++attentionCalls;
      EXPECT_EQ(facts.failuresInARow, 3);
      EXPECT_EQ(facts.result, "needs attention");
      EXPECT_EQ(facts.cause, watcher->LastCause());
    });
    Run(10 * kMinute);

    const auto spans = attempts();
    EXPECT_LE(spans.size(), 8u);
    EXPECT_GE(spans.size(), 6u);
    EXPECT_EQ(attemptsAtAttention, 3u);
    EXPECT_EQ(attentionCalls, 1);
    EXPECT_EQ(watcher->CurrentState(), PortWatcher::State::NeedsAttention);
    EXPECT_EQ(watcher->FailuresInARow(), static_cast<int>(spans.size()));
    EXPECT_NE(watcher->LastCause().find("ComError 255"), std::string::npos) << watcher->LastCause();
    // The pause after the k-th failure: 5 s doubled k-1 times.
    for (std::size_t k = 1; k < spans.size(); ++k) {
      const platform::Micros pause = spans[k].first - spans[k - 1].second;
      const platform::Micros expected = std::min<platform::Micros>(5 * kSecond << (k - 1), 5 * kMinute);
      EXPECT_GE(pause, expected) << "after failure " << k;
      EXPECT_LE(pause, expected + kSecond) << "after failure " << k;
    }
    EXPECT_EQ(sink.downloads.size(), c.rows < 0 ? spans.size() : static_cast<std::size_t>(c.rows));
    EXPECT_EQ(committedCalls, static_cast<int>(sink.downloads.size()));  // a download hook only for a row
    EXPECT_EQ(Count(Log(), ": needs attention: 3 downloads in a row failed"), 1u) << Log();
    EXPECT_EQ(Count(Log(), "<4>orvik watch: " + dir.File("dock") + ": needs attention"), 1u) << Log();
    EXPECT_EQ(sim::RecordStore::ReadFrom(reader.Model()).Records().size(), 5u);  // never reset

    // Taken out, mended and docked again: downloaded at once, from a fresh count.
    attachment->SetDocked(false);
    for (int i = 0; i < 6000 && watcher->CurrentState() != PortWatcher::State::Empty; ++i) Run(100 * platform::kMillisecond);
    EXPECT_EQ(watcher->FailuresInARow(), 0);
    reader.Faults() = sim::FaultPlan();
    attachment->SetDocked(true);
    Run(1 * kMinute);
    EXPECT_EQ(watcher->CurrentState(), PortWatcher::State::Docked);
    EXPECT_EQ(watcher->LastResult().outcome, "stored");
    EXPECT_EQ(watcher->FailuresInARow(), 0);
    EXPECT_TRUE(sim::RecordStore::ReadFrom(reader.Model()).Records().empty());
    watcher->Stop();
    for (int i = 0; i < 600 && !watcher->Stopped(); ++i) Run(100 * platform::kMillisecond);
    onChange = nullptr;
  }
}

// A stop by a signal is a stop in every phase of the download: from the
// unlock to the restart, whatever the control reports after it (a restart
// that goes unanswered ends with ComError 255), the download is recorded
// as stopped and the log says which signal stopped it, never that the
// reader failed or did not answer.
struct StopPhase {
  const char* heard;   // the command after which the signal comes
  bool downloadBegun;  // the reader had answered: a download is recorded
  int times = 1;       // the signal comes once it was heard this often
  const char* fault = "";  // what the reader does wrong meanwhile
};

class PortWatcherStopTest : public PortWatcherTest, public ::testing::WithParamInterface<StopPhase> {};

TEST_P(PortWatcherStopTest, ASignalDuringADownloadIsAStop) {
  const StopPhase& phase = GetParam();
  if (*phase.fault != '\0') {
    Result<sim::Fault> fault = sim::Fault::Parse(phase.fault);
    ASSERT_TRUE(Succeeded(fault));
    reader.Faults().Add(*fault);
  }
  Start();
  for (int i = 0; i < 6000 && Heard(phase.heard) < phase.times; ++i) Run(10 * platform::kMillisecond);
  ASSERT_EQ(Heard(phase.heard), phase.times);
  watcher->Stop(SIGTERM);
  for (int i = 0; i < 600 && !watcher->Stopped(); ++i) Run(100 * platform::kMillisecond);
  ASSERT_TRUE(watcher->Stopped());
  const std::string log = Log();
  if (phase.downloadBegun) {
    ASSERT_EQ(sink.downloads.size(), 1u) << log;
    EXPECT_TRUE(sink.downloads[0].ended);
    EXPECT_EQ(sink.downloads[0].end.outcome, store::Outcome::Stopped) << log;
    EXPECT_NE(log.find("download stopped by signal 15 (SIGTERM)"), std::string::npos) << log;
    EXPECT_EQ(watcher->LastResult().outcome, "stopped");
    EXPECT_EQ(watcher->LastResult().errorCode, 0);
  } else {
    EXPECT_TRUE(sink.downloads.empty());
  }
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not answer"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PortWatcherStopTest,
                         ::testing::Values(StopPhase{"I ", false}, StopPhase{"R 0840", true},
                                           StopPhase{"R 0845", true}, StopPhase{"R 0800.42", true},
                                           StopPhase{"R 0000.", true}, StopPhase{"R 0850", true},
                                           StopPhase{"W 0800.42", true}, StopPhase{"W 0850", true},
                                           StopPhase{"W 0845", true},
                                           // The command the signal interrupts has used its last send:
                                           // the restart does not go out and the control ends with 255.
                                           StopPhase{"R 0000.", true, 4, "silent,on=block-read,times=all"},
                                           StopPhase{"I ", false, 6, "silent,times=all"}),
                         [](const ::testing::TestParamInfo<StopPhase>& info) {
                           std::string name;
                           for (const char* c = info.param.heard; *c; ++c)
                             if (*c != ' ' && *c != '.') name += *c;
                           return name + (*info.param.fault != '\0' ? "_LastSend" : "");
                         });

// A stop that comes between the download's ComEnd and the watcher's
// handling of it still records the download's end before the watcher says
// it has stopped (the program ends the moment every port has).
TEST_F(PortWatcherTest, AStopRightAfterComEndStillEndsTheDownload) {
  std::optional<bool> endedWhenStopped;  // at the first report of Stopped
  onChange = [&] {
    if (watcher->Stopped() && !endedWhenStopped)
      endedWhenStopped = !sink.downloads.empty() && sink.downloads[0].ended;
  };
  Start();
  control->OnAny([this](vbhost::EventArgs& args) {
    if (args.event.name == std::string("ComEnd") && !watcher->Stopped()) watcher->Stop();
  });
  Run(1 * kMinute);
  EXPECT_TRUE(watcher->Stopped());
  EXPECT_EQ(endedWhenStopped, true);
  ASSERT_EQ(sink.downloads.size(), 1u);
  EXPECT_TRUE(sink.downloads[0].ended);
  EXPECT_EQ(sink.downloads[0].end.outcome, store::Outcome::Complete);
  EXPECT_EQ(watcher->Downloads(), 1u);
}

}  // namespace
}  // namespace cli
