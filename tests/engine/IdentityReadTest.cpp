// ORVIKSETIDENTITYREAD: a Download reads the reader's own ID (R 084C.04)
// right after the unlock is answered, before the count, with the periods and
// the repeats of the other reads; a reader that gives no valid answer is
// downloaded all the same, its ID unknown. Off, the Download is as it always
// was.
#include <string>
#include <vector>

#include "sim/Transcript.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::Micros;

constexpr int kRecords = 3;

class IdentityReadTest : public SessionFixture {
 protected:
  void Prepare(bool identity, TimingProfile timing = TimingProfile::Classic) {
    ResetReader();
    Loop().SetLocalTime({1995, 6, 15, 13, 45, 10, 0});
    LoadStore(sim::RecordStore::Generate(kRecords, 10, ReaderClock()), 0);
    Control().readerId = 0;  // 0 opens any reader
    Control().loadProgram = 0;
    Control().showErrors = 0;
    Control().timingProfile = timing;
    ASSERT_EQ(ORVIKSETIDENTITYREAD(window, identity ? 1 : 0), 1);
  }
  std::vector<sim::Transcript::Entry> Received(sim::CommandKind kind) const {
    std::vector<sim::Transcript::Entry> out;
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc && sim::ClassifyCommand(e.text) == kind) out.push_back(e);
    }
    return out;
  }
};

TEST_F(IdentityReadTest, TheReadersOwnIdIsReadRightAfterTheUnlock) {
  for (const std::uint32_t id : {300u, 0u, 65535u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    Prepare(false);
    reader.Model().SetReaderId(id);
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    std::vector<std::string> expected = Commands();

    Prepare(true);
    reader.Model().SetReaderId(id);
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    expected.insert(expected.begin() + 1, "R 084C.04");
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(Records().size(), static_cast<std::size_t>(kRecords));
    const OrvikProgress p = Progress();
    EXPECT_EQ(p.identityRead, 1);
    EXPECT_EQ(p.readerId, id);
    EXPECT_EQ(Codes().back(), kNotifyEnd);
  }
}

// Known from the clock's ComInput on: the host can file the records under it.
TEST_F(IdentityReadTest, TheIdIsKnownWhenTheClockArrives) {
  Prepare(true);
  std::vector<DWORD> seen;
  onNotify = [&](const Notification& n) {
    if (n.code == kNotifyInput) seen.push_back(Progress().identityRead != 0 ? Progress().readerId : 0xDEAD);
  };
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(seen, std::vector<DWORD>(1 + kRecords, 300u));
}

TEST_F(IdentityReadTest, AReaderThatGivesNoValidIdIsDownloadedWithItUnknown) {
  struct Profile {
    const char* name;
    TimingProfile timing;
  };
  const Profile profiles[] = {{"classic", TimingProfile::Classic}, {"fast", TimingProfile::Fast}};
  for (const Profile& profile : profiles) {
    for (const char* fault : {"silent,on=id-read,times=all", "badsum,on=id-read,times=all", "garbage,on=id-read,times=all"}) {
      SCOPED_TRACE(std::string(profile.name) + ", " + fault);
      Prepare(true, profile.timing);
      AddFault(fault);
      Start(kDownload);
      ASSERT_TRUE(RunToEnd());
      // Four sends, as every read, then on to the count.
      const std::vector<sim::Transcript::Entry> sent = Received(sim::CommandKind::IdRead);
      ASSERT_EQ(sent.size(), 4u);
      const std::vector<std::string> commands = Commands();
      ASSERT_GT(commands.size(), 5u);
      EXPECT_EQ(commands[5], "R 0840.02");
      EXPECT_EQ(Records().size(), static_cast<std::size_t>(kRecords));
      EXPECT_EQ(Codes().back(), kNotifyEnd);
      for (const std::uint16_t code : Codes()) EXPECT_NE(code, kNotifyError);
      const OrvikProgress p = Progress();
      EXPECT_EQ(p.identityRead, 0);
      EXPECT_EQ(p.readerId, 0u);
      EXPECT_EQ(p.storeResetAcknowledged, 1);
      if (std::string(fault).starts_with("silent")) {
        // Repeated two reply periods of 700 ms (and its paced characters)
        // apart; the count read follows three reply periods after the last.
        const Micros pacing = static_cast<Micros>(sent[0].text.size() + 2) * kMillisecond;
        for (std::size_t i = 1; i < sent.size(); ++i) {
          EXPECT_EQ(sent[i].time - sent[i - 1].time, 2 * 700 * kMillisecond + pacing) << "send " << i + 1;
        }
        const sim::Transcript::Entry count = Received(sim::CommandKind::CountRead).front();
        const Micros countPacing = static_cast<Micros>(count.text.size() + 2) * kMillisecond;
        EXPECT_EQ(count.time - sent.back().time, 3 * 700 * kMillisecond + countPacing);
      }
    }
  }
}

TEST_F(IdentityReadTest, AValidIdIsFollowedByTheCountAfterTheFollowOnPeriod) {
  struct Profile {
    const char* name;
    TimingProfile timing;
    Micros followOn;
  };
  const Profile profiles[] = {{"classic", TimingProfile::Classic, 300 * kMillisecond},
                              {"fast", TimingProfile::Fast, 1 * kMillisecond}};
  for (const Profile& profile : profiles) {
    SCOPED_TRACE(profile.name);
    Prepare(true, profile.timing);
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    int reply = -1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].before == SessionState::AwaitIdentity && steps[i].fromTimer == 0 && steps[i].retries == 0) {
        reply = static_cast<int>(i);
        break;
      }
    }
    ASSERT_GE(reply, 0);
    const StepRecord& valid = steps[static_cast<std::size_t>(reply)];
    const StepRecord& next = steps[static_cast<std::size_t>(reply + 1)];
    EXPECT_EQ(valid.after, SessionState::SendCountRequest);
    EXPECT_EQ(next.before, SessionState::SendCountRequest);
    EXPECT_EQ(next.fromTimer, 1);
    EXPECT_EQ(next.began - valid.at, profile.followOn);
    // The status line and the bar are those of the unlock until the count.
    EXPECT_EQ(valid.status, "Unlock reader");
    EXPECT_EQ(valid.percent, 2);
  }
}

TEST_F(IdentityReadTest, OffAgainOrInAnInitializeNothingIsRead) {
  Prepare(false);
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const std::string never = RelativeTranscript();

  Prepare(true);
  ASSERT_EQ(ORVIKSETIDENTITYREAD(window, 0), 1);
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(RelativeTranscript(), never);
  EXPECT_EQ(Progress().identityRead, 0);

  Prepare(true);
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(CommandsOf(sim::CommandKind::IdRead).empty());
  EXPECT_EQ(Progress().identityRead, 0);
}

}  // namespace
}  // namespace sessiontest
