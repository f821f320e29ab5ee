// The two example exchanges, step for step: what the reader receives, the
// status text shown while each command goes out, the percentage once its
// reply is taken, the values of every ComInput and the order of the
// notifications.
#include <string>
#include <vector>

#include "tests/engine/ExchangeRows.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

struct Exchange {
  std::string command;
  std::string status;  // while the command went out
  std::int16_t percent = -1;  // once its valid reply was taken
  friend bool operator==(const Exchange&, const Exchange&) = default;
};

std::ostream& operator<<(std::ostream& os, const Exchange& e) {
  return os << "{\"" << e.command << "\", \"" << e.status << "\", " << e.percent << "}";
}

class SessionExamplesTest : public SessionFixture {
 protected:
  // Pairs every send step with the command the reader got and the valid
  // reply that followed it in the exchange's waiting state. Only for
  // exchanges without resends.
  std::vector<Exchange> Exchanges() const {
    std::vector<Exchange> out;
    const std::vector<std::string> commands = Commands();
    std::size_t next = 0;
    std::uint16_t waiting = SessionState::Idle;
    for (const StepRecord& s : steps) {
      const ExchangeSpec* row = ExchangeSentBy(s.before);
      if (row != nullptr && s.after == row->wait) {
        Exchange e;
        e.command = next < commands.size() ? commands[next] : "(nothing received)";
        ++next;
        e.status = s.status;
        out.push_back(e);
        waiting = row->wait;
      } else if (!out.empty() && out.back().percent < 0 && s.before == waiting && s.fromTimer == 0 &&
                 s.retries == 0) {
        out.back().percent = s.percent;
      }
    }
    return out;
  }
};

TEST_F(SessionExamplesTest, InitializeWithTheBuiltInProgram) {
  Control().readerId = 300;
  Start(kInitialize);
  EXPECT_EQ(Session().StatusText().Text(), std::string("Open comm"));
  EXPECT_EQ(Session().Percent(), 0);
  ASSERT_TRUE(RunToEnd());

  const std::vector<Exchange> got = Exchanges();
  ASSERT_EQ(got.size(), 6u + 22u + 3u);
  // The map is read and reset (an empty one: map byte 0 taken, the count 0)
  // before "Z".
  const std::vector<Exchange> head = {
      {"I 00000000", "Unlock reader", 2},
      {"R 0800.42", "Request datamap", 6},
      {"R 0850.02", "Request datamap", 6},
      {"W 0800.42:40" + std::string(126, '0') + "0000", "Send reset", 70},
      {"Z", "Send reset", 70},
      {"W 0850.03:000000", "Clearing checksum", 72},
  };
  EXPECT_EQ(std::vector<Exchange>(got.begin(), got.begin() + 6), head);
  std::int16_t last = 72;
  for (int i = 0; i < 22; ++i) {
    const Exchange& e = got[6 + i];
    EXPECT_EQ(e.command, BuiltInProgramLine(static_cast<std::int16_t>(i)).Text()) << "line " << i;
    EXPECT_EQ(e.status, "Loading program");
    EXPECT_GE(e.percent, last) << "line " << i;
    last = e.percent;
  }
  EXPECT_EQ(got[6].percent, 73);
  EXPECT_EQ(got[27].percent, 95);
  EXPECT_EQ(got[28].command.substr(0, 18), "W 0845.05:5F060F0D");  // 1995, June, 15, 13 h
  EXPECT_EQ(got[28].command.size(), 20u);
  EXPECT_EQ(got[28].status, "Send time");
  EXPECT_EQ(got[28].percent, 97);
  EXPECT_EQ(got[29], (Exchange{"W 084C.04:0000012C", "Send reader ID", 99}));
  EXPECT_EQ(got[30], (Exchange{"G", "Restart reader", 100}));

  EXPECT_EQ(Session().StatusText().Text(), std::string("Idle"));
  EXPECT_EQ(Session().Percent(), 100);
  EXPECT_EQ(Session().State(), SessionState::Idle);
  EXPECT_EQ(Control().startMode, 0);
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
  EXPECT_EQ(reader.Model().ReaderId(), 300u);
}

TEST_F(SessionExamplesTest, InitializeWithoutProgramLoad) {
  Control().loadProgram = 0;
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(PercentSteps(), (std::vector<std::int16_t>{0, 2, 6, 68, 70, 72, 94, 96, 98, 100}));
  std::vector<std::uint16_t> visited;
  for (const StepRecord& s : steps) {
    if (visited.empty() || visited.back() != s.before) visited.push_back(s.before);
  }
  EXPECT_EQ(visited,
            (std::vector<std::uint16_t>{0, 1, 2, 7, 8, 13, 14, 17, 18, 19, 20, 23, 24, 25, 26, 29, 30, 31}));
  // Built from the reader's map, here an empty one: map byte 0 marked 40,
  // the other 63 as read, the count cleared.
  EXPECT_EQ(CommandsOf(sim::CommandKind::MapReset),
            std::vector<std::string>{"W 0800.42:40" + std::string(126, '0') + "0000"});
  EXPECT_TRUE(CommandsOf(sim::CommandKind::Z).empty());
  EXPECT_TRUE(CommandsOf(sim::CommandKind::ProgramLine).empty());
}

TEST_F(SessionExamplesTest, DownloadWithRecords) {
  const sim::RecordStore store = sim::RecordStore::Generate(3, 10, ReaderClock());
  LoadStore(store, 0);  // 36 bytes at page 0
  Control().loadProgram = 0;
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());

  const std::vector<Exchange> got = Exchanges();
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0], (Exchange{"I 0000012C", "Unlock reader", 2}));
  EXPECT_EQ(got[1], (Exchange{"R 0840.02", "Unlock reader", 2}));
  EXPECT_EQ(got[2], (Exchange{"R 0845.05", "Request time", 4}));
  EXPECT_EQ(got[3], (Exchange{"R 0800.42", "Request datamap", 8}));
  EXPECT_EQ(got[4], (Exchange{"R 0000.20", "Request records", 9}));
  // 60 - 60/36 x 4 + 1 = 54.3, plus 8.
  EXPECT_EQ(got[5], (Exchange{"R 0020.04", "Request records", 62}));
  EXPECT_EQ(got[6], (Exchange{"R 0850.02", "Request records", 62}));
  EXPECT_EQ(got[7].command.substr(0, 14), "W 0800.42:4000");
  EXPECT_EQ(got[7].command.size(), 12u + 126u + 4u);
  EXPECT_EQ(got[7].status, "Send reset");
  EXPECT_EQ(got[7].percent, 70);
  EXPECT_EQ(got[8], (Exchange{"W 0850.03:000000", "Clearing checksum", 72}));
  EXPECT_EQ(got[9].status, "Send time");
  EXPECT_EQ(got[9].percent, 96);
  EXPECT_EQ(got[10], (Exchange{"G", "Restart reader", 98}));
  EXPECT_EQ(Session().StatusText().Text(), std::string("Idle"));
  EXPECT_EQ(Session().Percent(), 100);
  EXPECT_TRUE(CommandsOf(sim::CommandKind::IdWrite).empty());

  // The clock, then each record, then the end; the host saw the values of
  // each event while it ran.
  const std::vector<Notification> expected = {
      {kNotifyInput, "01-05-1996", "02:30", "", 0, 0, 0},
      {kNotifyInput, "01-05-1996", "02:30", store.Records()[0].data, 1, 0, 0},
      {kNotifyInput, "01-05-1996", "02:31", store.Records()[1].data, 1, 0, 0},
      {kNotifyInput, "01-05-1996", "02:32", store.Records()[2].data, 1, 0, 0},
      {kNotifyEnd, "", "", "", 0, 0, 0},
  };
  std::vector<Notification> seen = notifications;
  for (Notification& n : seen) n.at = 0;
  EXPECT_EQ(seen, expected);

  // The reader starts a new store: map byte 0 is 40 again, the count 0.
  EXPECT_EQ(reader.Model().MapByte(0), 0x40);
  EXPECT_EQ(reader.Model().RecordCount(), 0);
}

TEST_F(SessionExamplesTest, DownloadWithoutRecordsGoesStraightToTheRestart) {
  Control().loadProgram = 0;
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"I 0000012C", "R 0840.02", "G"}));
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
}

TEST_F(SessionExamplesTest, StatusTextStaysEmptyWithShowStatusOff) {
  Control().loadProgram = 0;
  Control().showStatus = 0;
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  ASSERT_FALSE(steps.empty());
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_EQ(steps[i].status, "") << "step " << i;
  EXPECT_EQ(steps.back().status, "Idle");
}

}  // namespace
}  // namespace sessiontest
