// Pacing, repeats and time-outs. A command of n characters (CR LF included)
// started at t leaves one character a millisecond, so its wait of P runs
// from t + n ms: silence brings the tick at t + n ms + P back to the sending
// state and the next send at t + n ms + 2P; an invalid reply goes back at
// once and is answered by a send at the send's own tick, t + n ms + P; a
// reply without its line feed is never read.
#include <string>
#include <vector>

#include "control/OrvikControl.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::kSecond;
using platform::Micros;

class SessionTimingTest : public SessionFixture {
 protected:
  // When the reader received each command of a kind.
  std::vector<Micros> TimesOf(sim::CommandKind kind) const {
    std::vector<Micros> out;
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc && sim::ClassifyCommand(e.text) == kind) {
        out.push_back(e.time);
      }
    }
    return out;
  }
  static std::vector<Micros> Gaps(const std::vector<Micros>& times) {
    std::vector<Micros> out;
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
  }
  // When the last send step of a state was over (its timer armed).
  Micros LastSend(std::uint16_t sendState) const {
    Micros at = -1;
    for (const StepRecord& s : steps) {
      if (s.before == sendState && s.after == sendState + 1) at = s.at;
    }
    return at;
  }
  const Notification* First(std::uint16_t code) const {
    for (const Notification& n : notifications) {
      if (n.code == code) return &n;
    }
    return nullptr;
  }
};

TEST_F(SessionTimingTest, SilentReaderGetsTheUnlockEveryTwoSecondsUntilTheTimeOut) {
  AddFault("silent,on=unlock,times=all");
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const std::vector<Micros> sends = TimesOf(sim::CommandKind::Unlock);
  ASSERT_EQ(sends.size(), 66u);
  // "I 0000012C" and CR LF: 12 characters.
  for (const Micros gap : Gaps(sends)) EXPECT_EQ(gap, 2 * kSecond + 12 * kMillisecond);
  // The 67th attempt fails the session at the tick after it.
  ASSERT_NE(First(kNotifyError), nullptr);
  EXPECT_EQ(First(kNotifyError)->error, 255);
  // Back at the tick 1 s after the last send, the 67th attempt at the next
  // one fails, the error end runs at the one after.
  EXPECT_EQ(First(kNotifyError)->at - LastSend(SessionState::SendUnlock), 3 * kSecond);
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyError, kNotifyEnd}));
  ASSERT_EQ(platform::CapturedMessageBoxes().size(), 1u);
  EXPECT_EQ(platform::CapturedMessageBoxes()[0].text, "COM ERROR! Orvik reader time-out");
}

TEST_F(SessionTimingTest, UnlockAllowanceFollowsTheTimeOut) {
  // vTimeOut as the program sets it: the window keeps the low 16 bits.
  struct Case {
    LPARAM timeOut;
    std::size_t sends;
    std::uint16_t timeoutMs;
  };
  const Case cases[] = {
      {65, 66, 65000},
      {66, 66, 65535},  // too large for 16-bit milliseconds: held at 65535, not wrapped to 464
      {1000, 66, 65535},
      {65535, 66, 65535},
      {65536, 6, 5000},  // the low word is 0: the floor of 5000 ms
      {65546, 11, 10000},
      {0, 6, 5000},
      {4, 6, 5000},
      {5, 6, 5000},
      {10, 11, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeOut);
    reader.Log() = sim::Transcript();
    reader.Faults() = sim::FaultPlan();
    AddFault("silent,on=unlock,times=all");
    SetProperty(ORVIK_PROP_TIMEOUT, c.timeOut);
    notifications.clear();
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(TimesOf(sim::CommandKind::Unlock).size(), c.sends);
    EXPECT_EQ(Session().TimeoutMs(), c.timeoutMs);
    ASSERT_NE(First(kNotifyError), nullptr);
    EXPECT_EQ(First(kNotifyError)->error, 255);
  }
}

TEST_F(SessionTimingTest, CommandWithRetryLimitThreeGoesOutFourTimes) {
  AddFault("silent,on=count-read,times=all");
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const std::vector<Micros> sends = TimesOf(sim::CommandKind::CountRead);
  ASSERT_EQ(sends.size(), 4u);
  // "R 0840.02" and CR LF: 11 characters.
  for (const Micros gap : Gaps(sends)) EXPECT_EQ(gap, 1411 * kMillisecond);
  ASSERT_NE(First(kNotifyError), nullptr);
  EXPECT_EQ(First(kNotifyError)->error, 255);
  // Back at the tick, the fifth attempt at the one after fails, the error
  // end runs at the next.
  EXPECT_EQ(First(kNotifyError)->at - LastSend(SessionState::SendCountRequest), 3 * 700 * kMillisecond);
}

TEST_F(SessionTimingTest, RepliesThatFailOrPassTheCheck) {
  struct Case {
    const char* fault;
    std::size_t countReads;  // until the count was taken
    Micros gap;  // between the first two, 0 when there was one
  };
  const Case cases[] = {
      // Invalid: back to the send at once, sent again at the send's own tick.
      {"badsum,on=count-read", 2, 711 * kMillisecond},
      {"garbage,on=count-read", 2, 711 * kMillisecond},
      {"lowercase,on=count-read", 2, 711 * kMillisecond},
      {"drop=4,on=count-read", 2, 711 * kMillisecond},
      // The loss leaves "R 0840.002A 2C", which begins like another read
      // ("R 0840.00"): the answer to an earlier command, so the wait goes on
      // to the tick, and the send follows at the tick after.
      {"drop=3,on=count-read", 2, 1411 * kMillisecond},
      // Silent: back at the tick, sent again at the one after.
      {"silent,on=count-read", 2, 1411 * kMillisecond},
      // Text after the CR plays no part.
      {"trailing=T Q*,on=count-read", 1, 0},
      {"late=400,on=count-read", 1, 0},
      // Later than the tick: the reply's line feed finds the session back in
      // the sending state, which sends at once. The reader took the first
      // command at its CR (10 characters after the first pause) and
      // answered 650 ms later with 19 characters.
      {"late=650,on=count-read", 2, kMillisecond + LineTime(10) + 650 * kMillisecond + LineTime(19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    reader.Log() = sim::Transcript();
    reader.Faults() = sim::FaultPlan();
    AddFault(c.fault);
    // A store of one record whose count and checksum carry hex letters.
    reader.Model().SetRecordCount(0x2A);
    Start(kDownload);
    ASSERT_TRUE(RunUntilState(SessionState::SendClockRequest, 60 * kSecond));
    const std::vector<Micros> sends = TimesOf(sim::CommandKind::CountRead);
    EXPECT_EQ(sends.size(), c.countReads);
    if (sends.size() >= 2) {
      EXPECT_EQ(sends[1] - sends[0], c.gap);
    }
    Stop();
    ASSERT_TRUE(RunToEnd());
  }
}

TEST_F(SessionTimingTest, ReplyWithoutLineFeedIsNeverRead) {
  AddFault("nolf,on=count-read,times=all");
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(TimesOf(sim::CommandKind::CountRead).size(), 4u);
  for (const StepRecord& s : steps) {
    EXPECT_FALSE(s.before == SessionState::AwaitCount && s.fromTimer == 0) << "a reply was read at " << s.at;
  }
  ASSERT_NE(First(kNotifyError), nullptr);
  EXPECT_EQ(First(kNotifyError)->error, 255);
}

TEST_F(SessionTimingTest, CharactersGoOutAboutAMillisecondApart) {
  manualSteps = true;
  Control().readerId = 300;
  Control().startMode = kDownload;
  Session().Step(window, 0);  // opens the port
  Session().JumpTo(SessionState::SendUnlock);
  const Micros before = Now();
  Session().Step(window, 1);
  // "I 0000012C" and CR LF: twelve pauses of 1 ms.
  EXPECT_EQ(Now() - before, 12 * kMillisecond);
  EXPECT_EQ(Session().Command().Text(), std::string("I 0000012C\r\n"));
}

}  // namespace
}  // namespace sessiontest
