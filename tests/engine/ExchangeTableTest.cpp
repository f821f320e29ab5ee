// Every exchange of a session against the figures of ExchangeRows.h, in both
// timing profiles. With the reply withheld: how many times the command goes
// out, two reply periods (and its own paced characters) apart, and the
// time-out three reply periods after the last send. With a valid reply: the
// delay before the next state runs, the row's follow-on period in the
// classic profile and the shortest timer period in the fast one. A read the
// session can do without (the reader's own ID) gives up without failing.
// Then the periods of the local states, and the reader IDs at the edges of
// 0-65535.
#include <algorithm>
#include <string>
#include <vector>

#include "sim/Transcript.h"
#include "tests/engine/ExchangeRows.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::Micros;

struct Profile {
  const char* name;
  TimingProfile timing;
};
constexpr Profile kProfiles[] = {{"classic", TimingProfile::Classic}, {"fast", TimingProfile::Fast}};

// The fast profile runs the next state at the next tick of the shortest
// timer period after a valid reply, and after a record split or a skipped
// page; everything the reader sees is as classic.
constexpr Micros kFastPeriod = 1 * kMillisecond;

class ExchangeTableTest : public SessionFixture {
 protected:
  // A reader and settings with which an exchange passes `path`, in the
  // given profile: three records from page 0 for a Download.
  void Prepare(Path path, TimingProfile timing) {
    ResetReader();
    Control().timingProfile = timing;
    Control().readerId = 300;
    Control().loadProgram = path == Path::InitializeWithProgram ? 1 : 0;
    ASSERT_EQ(ORVIKSETIDENTITYREAD(window, path == Path::DownloadReadingId ? 1 : 0), 1);
    if (ModeOf(path) == kDownload) LoadStore(sim::RecordStore::Generate(3, 10, ReaderClock()), 0);
  }
  static std::int16_t ModeOf(Path path) {
    return path == Path::Download || path == Path::DownloadReadingId ? kDownload : kInitialize;
  }

  // The commands of a kind the reader received, with their times.
  std::vector<sim::Transcript::Entry> Received(sim::CommandKind kind) const {
    std::vector<sim::Transcript::Entry> out;
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc && sim::ClassifyCommand(e.text) == kind) out.push_back(e);
    }
    return out;
  }
  const Notification* FirstError() const {
    for (const Notification& n : notifications) {
      if (n.code == kNotifyError) return &n;
    }
    return nullptr;
  }
  // The step after which `state` took its first valid reply, or -1.
  int FirstValidReply(std::uint16_t state) const {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const StepRecord& s = steps[i];
      if (s.before == state && s.fromTimer == 0 && s.retries == 0) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(ExchangeTableTest, AWithheldReplyIsAskedForAgainEveryTwoReplyPeriodsUntilTheTimeOut) {
  for (const Profile& profile : kProfiles) {
    for (const ExchangeSpec& row : kExchangeSpecs) {
      SCOPED_TRACE(std::string(profile.name) + ", " + row.name);
      Prepare(row.path, profile.timing);
      AddFault(std::string("silent,on=") + sim::CommandKindName(row.kind) + ",times=all");
      Start(ModeOf(row.path));
      ASSERT_TRUE(RunToEnd());

      const std::vector<sim::Transcript::Entry> sent = Received(row.kind);
      ASSERT_EQ(sent.size(), row.sends);
      for (std::size_t i = 1; i < sent.size(); ++i) {
        // The command's characters (CR LF included) go out 1 ms apart before
        // its reply period starts.
        const Micros pacing = static_cast<Micros>(sent[i].text.size() + 2) * kMillisecond;
        EXPECT_EQ(sent[i].time - sent[i - 1].time, 2 * row.replyMs + pacing) << "send " << i + 1;
      }
      // Back at the tick after the last send, the attempt past the limit at
      // the next one, and at the one after that the error end, or the state
      // that goes on without the reply.
      Micros lastSend = -1;
      std::size_t last = 0;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].before == row.send && steps[i].after == row.wait) {
          lastSend = steps[i].at;
          last = i;
        }
      }
      if (row.withoutReply == kFails) {
        const Notification* error = FirstError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->error, 255);
        EXPECT_EQ(error->at - lastSend, 3 * row.replyMs);
        // Nothing goes out after the command that was never answered.
        EXPECT_EQ(sim::ClassifyCommand(Commands().back()), row.kind);
      } else {
        EXPECT_EQ(FirstError(), nullptr);
        const auto next = std::find_if(steps.begin() + static_cast<std::ptrdiff_t>(last), steps.end(),
                                       [&](const StepRecord& s) { return s.before == row.withoutReply; });
        ASSERT_NE(next, steps.end());
        EXPECT_EQ(next->began - lastSend, 3 * row.replyMs);
        EXPECT_EQ(Records().size(), 3u);
      }
    }
  }
}

TEST_F(ExchangeTableTest, AValidReplyIsFollowedByTheNextStateAfterTheFollowOnPeriod) {
  for (const Profile& profile : kProfiles) {
    for (const ExchangeSpec& row : kExchangeSpecs) {
      SCOPED_TRACE(std::string(profile.name) + ", " + row.name);
      Prepare(row.path, profile.timing);
      Start(ModeOf(row.path));
      ASSERT_TRUE(RunToEnd());
      ASSERT_EQ(FirstError(), nullptr);
      // A reader that keeps up leaves the exchange on its profile.
      ASSERT_EQ(Session().Timing(), profile.timing);

      const int i = FirstValidReply(row.wait);
      ASSERT_GE(i, 0) << "no valid reply in state " << row.wait;
      ASSERT_LT(static_cast<std::size_t>(i + 1), steps.size());
      const StepRecord& reply = steps[static_cast<std::size_t>(i)];
      const StepRecord& next = steps[static_cast<std::size_t>(i + 1)];
      EXPECT_EQ(next.fromTimer, 1);
      EXPECT_EQ(next.before, reply.after);
      const Micros expected = profile.timing == TimingProfile::Fast ? kFastPeriod : row.followOnMs;
      EXPECT_EQ(next.began - reply.at, expected);
    }
  }
}

TEST_F(ExchangeTableTest, TheLocalStatesWaitTheirOwnPeriods) {
  struct Local {
    const char* name;
    std::uint16_t from;  // the step that armed the period ran in this state
    std::uint16_t to;  // and left the session in this one
    Micros classic;
    Micros fast;
  };
  const Local locals[] = {
      {"port opened, until the unlock", S::Idle, S::SendUnlock, 500 * kMillisecond, 500 * kMillisecond},
      {"a record split, until it is reported", S::SplitRecords, S::EmitRecord, 100 * kMillisecond, kFastPeriod},
      {"a record reported, until the next split", S::EmitRecord, S::SplitRecords, 100 * kMillisecond, kFastPeriod},
      {"a page without records skipped", S::SendBlockRequest, S::SendBlockRequest, 300 * kMillisecond, kFastPeriod},
      // Before the map reset, until the host has declared its records safe.
      {"the reset hold, looking again", S::SendMapReset, S::SendMapReset, 100 * kMillisecond, 100 * kMillisecond},
  };
  for (const Profile& profile : kProfiles) {
    SCOPED_TRACE(profile.name);
    Prepare(Path::Download, profile.timing);
    // From page 1: page 0 is skipped.
    LoadStore(sim::RecordStore::Generate(3, 10, ReaderClock()), 1);
    ASSERT_EQ(ORVIKSETRESETHOLD(window, 1), 1);
    Start(kDownload);
    ASSERT_TRUE(RunUntilState(S::SendMapReset));
    // A second of holding, then the host's word.
    ASSERT_FALSE(Loop().RunUntil([] { return false; }, platform::kSecond));
    ASSERT_EQ(Progress().holding, 1);
    ASSERT_EQ(ORVIKSETRECORDSSAFE(window, 3), 1);
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(ORVIKSETRESETHOLD(window, 0), 1);
    ASSERT_EQ(FirstError(), nullptr);
    for (const Local& local : locals) {
      SCOPED_TRACE(local.name);
      bool seen = false;
      for (std::size_t i = 0; i + 1 < steps.size() && !seen; ++i) {
        if (steps[i].before != local.from || steps[i].after != local.to) continue;
        seen = true;
        EXPECT_EQ(steps[i + 1].fromTimer, 1);
        EXPECT_EQ(steps[i + 1].began - steps[i].at,
                  profile.timing == TimingProfile::Fast ? local.fast : local.classic);
      }
      EXPECT_TRUE(seen);
    }
  }
}

TEST_F(ExchangeTableTest, ReaderIdsAtTheEdgesOfTheirRange) {
  struct Case {
    std::int32_t readerId;
    std::int16_t mode;
    const char* command;  // the unlock of a Download, the ID write of an Initialize; nullptr: refused
  };
  const Case cases[] = {
      {0, kInitialize, "W 084C.04:00000000"},
      {65535, kInitialize, "W 084C.04:0000FFFF"},
      {65535, kDownload, "I 0000FFFF"},
      {65536, kInitialize, nullptr},
      {65536, kDownload, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.readerId) + (c.mode == kDownload ? " in a Download" : " in an Initialize"));
    ResetReader();
    reader.Model().SetReaderId(static_cast<std::uint32_t>(c.readerId & 0xFFFF));
    Control().readerId = c.readerId;
    Control().loadProgram = 0;
    Start(c.mode);
    ASSERT_TRUE(RunToEnd());
    if (c.command == nullptr) {
      ASSERT_NE(FirstError(), nullptr);
      EXPECT_EQ(FirstError()->error, 250);
      EXPECT_TRUE(Commands().empty());
      continue;
    }
    EXPECT_EQ(FirstError(), nullptr);
    const sim::CommandKind kind = c.mode == kDownload ? sim::CommandKind::Unlock : sim::CommandKind::IdWrite;
    const std::vector<sim::Transcript::Entry> sent = Received(kind);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, c.command);
    EXPECT_EQ(reader.Model().ReaderId(), static_cast<std::uint32_t>(c.readerId));
  }
}

}  // namespace
}  // namespace sessiontest
