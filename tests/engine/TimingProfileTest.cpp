// The fast timing profile against readers that keep up and readers that do
// not: what the reader sees of the pacing, the reply periods and the
// retries stays the classic exchange's, and a reader that misses a command
// gets the classic timing for the rest of the exchange and still gives up
// every record.
#include <string>
#include <vector>

#include "sim/CommandKind.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::kSecond;
using platform::Micros;

// 64 records of 14 characters, 16 bytes each: 1,024 bytes from page 0.
constexpr int kRecords = 64;

class TimingProfileTest : public SessionFixture {
 protected:
  TimingProfileTest() : store(sim::RecordStore::Generate(kRecords, 14, ReaderClock())) {
    Control().readerId = 300;
    Control().loadProgram = 0;
  }

  std::vector<std::string> ReportedData() const {
    std::vector<std::string> out;
    for (const Notification& n : Records()) out.push_back(n.record);
    return out;
  }
  std::vector<std::string> StoreData() const {
    std::vector<std::string> out;
    for (const sim::RecordStore::Record& r : store.Records()) out.push_back(r.data);
    return out;
  }

  sim::RecordStore store;
};

TEST_F(TimingProfileTest, AReaderThatListensLateGetsTheClassicTimingAndGivesUpEveryRecord) {
  struct Case {
    const char* why;
    TimingProfile profile;
    Micros listenAfterReply;
    bool commandsLost;
    TimingProfile atTheEnd;
  } const cases[] = {
      {"fast, a reader that keeps up", TimingProfile::Fast, 0, false, TimingProfile::Fast},
      {"fast, a reader that needs 50 ms after each reply", TimingProfile::Fast, 50 * kMillisecond, true,
       TimingProfile::Classic},
      {"fast, one that needs 250 ms", TimingProfile::Fast, 250 * kMillisecond, true, TimingProfile::Classic},
      {"classic waits long enough for either", TimingProfile::Classic, 250 * kMillisecond, false,
       TimingProfile::Classic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ResetReader();
    reader.SetListenAfterReply(c.listenAfterReply);
    LoadStore(store, 0);
    Control().timingProfile = c.profile;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd(900 * kSecond));
    EXPECT_EQ(Codes().back(), kNotifyEnd);
    for (const Notification& n : notifications) EXPECT_NE(n.code, kNotifyError) << "ComError " << n.error;
    // Every record once, in order; the reader reset only after all of them.
    EXPECT_EQ(ReportedData(), StoreData());
    EXPECT_EQ(reader.Model().RecordCount(), 0);
    int lost = 0;
    for (const sim::Transcript::Entry& e : reader.Log().Entries())
      lost += e.text == "not listening yet: the command is lost" ? 1 : 0;
    EXPECT_EQ(lost > 0, c.commandsLost) << lost << " lost";
    EXPECT_EQ(Session().Timing(), c.atTheEnd);
  }
}

TEST_F(TimingProfileTest, TheReaderSeesTheClassicRepliesPeriodsAndRetries) {
  // A reader that never answers the count read: four sends in all, each two
  // reply periods (2 x 700 ms) and the 11 paced characters of the command
  // (1 ms each, before the period is armed) after the last, then the
  // time-out, in either profile.
  std::vector<Micros> sendTimes[2];  // from the start
  const TimingProfile profiles[] = {TimingProfile::Classic, TimingProfile::Fast};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "classic" : "fast");
    ResetReader();
    LoadStore(store, 0);
    AddFault("silent,on=count-read,times=all");
    Control().timingProfile = profiles[i];
    const Micros started = Now();
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(notifications[notifications.size() - 2].error, 255);
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc && e.text == "R 0840.02")
        sendTimes[i].push_back(e.time - started);
    }
    ASSERT_EQ(sendTimes[i].size(), 4u);
    for (std::size_t k = 1; k < sendTimes[i].size(); ++k)
      EXPECT_EQ(sendTimes[i][k] - sendTimes[i][k - 1], (1400 + 11) * kMillisecond) << k;
  }
  // The unlock goes out at the same moment (500 ms after the port opened),
  // and only the wait after its valid reply is shorter in the fast profile.
  const std::vector<std::string> fastCommands = Commands();
  EXPECT_EQ(fastCommands.front(), "I 0000012C");
  EXPECT_LT(sendTimes[1].front(), sendTimes[0].front() - 250 * kMillisecond);
}

}  // namespace
}  // namespace sessiontest
