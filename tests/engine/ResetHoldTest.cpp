// The reset hold (ORVIKSETRESETHOLD, ORVIKSETRECORDSSAFE): a host whose
// records are not yet safe never sees the reader's memory changed; once it
// declares them safe the exchange goes on; and a host that declares every
// record inside its event, like one that never asks for the hold, sees the
// exchange exactly as it always was.
#include <string>
#include <vector>

#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

constexpr int kRecords = 10;

class ResetHoldTest : public SessionFixture {
 protected:
  // A fresh reader with kRecords records from page 0, the PC's clock where
  // every fixture starts, and the hold as asked.
  void Prepare(bool hold, std::int16_t loadProgram = 0) {
    ResetReader();
    Loop().SetLocalTime({1995, 6, 15, 13, 45, 10, 0});
    LoadStore(sim::RecordStore::Generate(kRecords, 8, ReaderClock()), 0);
    Control().readerId = 300;
    Control().loadProgram = loadProgram;
    onNotify = nullptr;
    ASSERT_EQ(ORVIKSETRESETHOLD(window, hold ? 1 : 0), 1);
  }
  // The host stores each record inside its ComInput and says so there.
  void DeclareEachRecordAsItArrives() {
    onNotify = [this](const Notification& n) {
      if (n.code == kNotifyInput && n.type == 1) ORVIKSETRECORDSSAFE(window, Progress().recordsDelivered);
    };
  }
  bool AnyMemoryChangeSent() const {
    for (const std::string& c : Commands()) {
      const sim::CommandKind k = sim::ClassifyCommand(c);
      if (sim::IsWriteKind(k) || k == sim::CommandKind::Z) return true;
    }
    return false;
  }
};

TEST_F(ResetHoldTest, RecordsNotDeclaredSafeKeepTheReaderAsItWasAndAStopOnlyRestartsIt) {
  struct Case {
    const char* name;
    std::uint32_t declared;  // records the host says are safe
    std::int16_t loadProgram;
  };
  const Case cases[] = {
      {"none declared", 0, 0},
      {"all but the last declared", kRecords - 1, 0},
      {"none declared, program to load", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(true, c.loadProgram);
    const std::vector<std::uint8_t> before = Memory();
    onNotify = [&](const Notification& n) {
      if (n.code == kNotifyInput && n.type == 1 && Progress().recordsDelivered <= c.declared) {
        ORVIKSETRECORDSSAFE(window, Progress().recordsDelivered);
      }
    };
    Start(kDownload);
    // Ten minutes and more: the hold has no time-out of its own.
    EXPECT_FALSE(RunToEnd(700 * platform::kSecond));
    EXPECT_EQ(Records().size(), static_cast<std::size_t>(kRecords));
    const OrvikProgress held = Progress();
    EXPECT_EQ(held.holding, 1);
    EXPECT_EQ(held.recordsDelivered, static_cast<DWORD>(kRecords));
    EXPECT_EQ(held.storeResetAcknowledged, 0);
    EXPECT_FALSE(AnyMemoryChangeSent());
    EXPECT_EQ(Memory(), before);

    Stop();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Commands().back(), "G");
    EXPECT_FALSE(AnyMemoryChangeSent());
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(Codes().back(), kNotifyEnd);
    for (const std::uint16_t code : Codes()) EXPECT_NE(code, kNotifyError);
    const OrvikProgress stopped = Progress();
    EXPECT_EQ(stopped.holding, 0);
    EXPECT_EQ(stopped.restartSent, 1);
    EXPECT_EQ(stopped.storeResetAcknowledged, 0);

    // The reader offers every record again.
    ASSERT_EQ(ORVIKSETRESETHOLD(window, 0), 1);
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Records().size(), static_cast<std::size_t>(2 * kRecords));
  }
}

TEST_F(ResetHoldTest, RecordsDeclaredSafeLetTheExchangeGoOnAtTheNextLook) {
  Prepare(true);
  Start(kDownload);
  ASSERT_TRUE(RunUntilState(SessionState::SendMapReset));
  EXPECT_FALSE(RunToEnd(30 * platform::kSecond));
  ASSERT_EQ(Progress().holding, 1);
  // Fewer than were delivered: still held.
  ASSERT_EQ(ORVIKSETRECORDSSAFE(window, kRecords - 1), 1);
  EXPECT_FALSE(RunToEnd(5 * platform::kSecond));
  EXPECT_EQ(Progress().holding, 1);
  EXPECT_TRUE(CommandsOf(sim::CommandKind::MapReset).empty());

  ASSERT_EQ(ORVIKSETRECORDSSAFE(window, kRecords), 1);
  const platform::Micros declared = Now();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Codes().back(), kNotifyEnd);
  for (const std::uint16_t code : Codes()) EXPECT_NE(code, kNotifyError);
  EXPECT_EQ(Progress().holding, 0);
  EXPECT_EQ(Progress().storeResetAcknowledged, 1);
  EXPECT_EQ(reader.Model().RecordCount(), 0);
  // The map reset goes out at the hold's next look, 100 ms at most, and
  // reaches the reader a line time later.
  platform::Micros sentAt = 0;
  for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
    if (e.direction == sim::Transcript::Direction::FromPc && sim::ClassifyCommand(e.text) == sim::CommandKind::MapReset) {
      sentAt = e.time;
    }
  }
  const std::size_t characters = CommandsOf(sim::CommandKind::MapReset).front().size() + 2;
  EXPECT_LE(sentAt - declared, 100 * platform::kMillisecond + LineTime(static_cast<std::int64_t>(characters)));
}

// Byte for byte and to the millisecond: the hold off, and the hold on with
// every record declared inside its event (or no record to declare).
TEST_F(ResetHoldTest, RecordsSafeInTimeLeaveTheExchangeAsWithoutTheHold) {
  struct Case {
    const char* name;
    std::int16_t mode;
    std::int16_t loadProgram;
    TimingProfile timing;
  };
  const Case cases[] = {
      {"Download", kDownload, 0, TimingProfile::Classic},
      {"Download, fast timing", kDownload, 0, TimingProfile::Fast},
      {"Download with program", kDownload, 1, TimingProfile::Classic},
      {"Initialize", kInitialize, 0, TimingProfile::Classic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(false, c.loadProgram);
    Control().timingProfile = c.timing;
    Start(c.mode);
    ASSERT_TRUE(RunToEnd());
    const std::string without = RelativeTranscript();
    const std::vector<std::int16_t> percents = PercentSteps();

    Prepare(true, c.loadProgram);
    Control().timingProfile = c.timing;
    DeclareEachRecordAsItArrives();
    Start(c.mode);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(RelativeTranscript(), without);
    EXPECT_EQ(PercentSteps(), percents);
    EXPECT_EQ(Progress().storeResetAcknowledged, 1);
  }
}

TEST_F(ResetHoldTest, TheExportsTakeOnlyAnOrvikControlsWindow) {
  for (const HWND w : {HWND{0}, parent, HWND{999}}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(ORVIKSETRESETHOLD(w, 1), 0);
    EXPECT_EQ(ORVIKSETRECORDSSAFE(w, 5), 0);
    EXPECT_EQ(ORVIKSETIDENTITYREAD(w, 1), 0);
  }
  EXPECT_FALSE(Control().resetHold);
  EXPECT_FALSE(Control().readIdentity);
}

}  // namespace
}  // namespace sessiontest
