// Where the session does the sound thing: nothing of an earlier exchange is
// carried into the next, a count that leaves nothing to read does not stall
// the session, a count the record memory cannot hold never leads to a reset,
// a stop asked for inside an event handler stands, and the clock command
// names one minute.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

class SessionMendsTest : public SessionFixture {};

std::vector<std::string> Data(const std::vector<Notification>& records) {
  std::vector<std::string> out;
  for (const Notification& n : records) out.push_back(n.record);
  return out;
}

std::vector<std::string> Data(const sim::RecordStore& store) {
  std::vector<std::string> out;
  for (const sim::RecordStore::Record& r : store.Records()) out.push_back(r.data);
  return out;
}

TEST_F(SessionMendsTest, StopInsideTheRecordEventTakesEffect) {
  // Ten records of 14 bytes: the first ends inside the first block.
  const sim::RecordStore store = sim::RecordStore::Generate(10, 12, ReaderClock());
  LoadStore(store, 0);
  Control().loadProgram = 0;
  Control().readerId = 300;
  bool unfinished = false;
  onNotify = [&](const Notification& n) {
    if (n.type != 1) return;
    unfinished = !Session().UnsplitRecordData().IsEmpty();
    Stop();
  };
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(unfinished);
  EXPECT_EQ(Records().size(), 1u);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands.back(), "G");
  EXPECT_EQ(commands[commands.size() - 2], "R 0000.20");
  EXPECT_EQ(Codes().back(), kNotifyEnd);
  // The reader keeps its store.
  EXPECT_EQ(reader.Model().RecordCount(), 140);
  EXPECT_EQ(reader.Model().MapByte(0), 0x40);

  // The next Download starts clean: no part of the first one's data is put
  // in front of its first record.
  onNotify = nullptr;
  notifications.clear();
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Data(Records()), Data(store));
}

TEST_F(SessionMendsTest, NothingLeftToReadGoesOnToTheChecksumRead) {
  struct Case {
    const char* name;
    int recordPage;  // -1: no page marked 40
    std::uint16_t count;
  };
  const Case cases[] = {
      {"skipped pages use the count up", -1, 300},
      {"a map without records and a small count", -1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetReader();
    if (c.recordPage >= 0) reader.Model().SetMapByte(c.recordPage, 0x40);
    reader.Model().SetRecordCount(c.count);
    Control().loadProgram = 0;
    Control().readerId = 300;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd(30 * platform::kSecond));
    EXPECT_TRUE(CommandsOf(sim::CommandKind::BlockRead).empty());
    EXPECT_EQ(CommandsOf(sim::CommandKind::ChecksumRead).size(), 1u);
    EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyInput, kNotifyEnd}));
  }
}

// A count that is negative as the session reads it (0x8000 and above) or
// larger than the 64 pages of record memory cannot be read whole: the reader
// is restarted without the checksum read, the map reset or a program load,
// keeps every byte, and the exchange fails with 251 after the clock's event.
TEST_F(SessionMendsTest, ACountTheMemoryCannotHoldNeverLeadsToAReset) {
  struct Case {
    std::uint16_t count;
    std::int16_t loadProgram;
  };
  const Case cases[] = {
      {0x8000, 0},  // the smallest negative count
      {0xFFFF, 0},  // -1
      {0xFFFF, 1},  // the program load takes the reset's place: it is not sent either
      {0x4001, 0},  // one byte more than pages 0-63 hold
  };
  const sim::RecordStore store = sim::RecordStore::Generate(6, 8, ReaderClock());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << std::hex << c.count << " program " << c.loadProgram);
    ResetReader();
    LoadStore(store, 13);
    reader.Model().SetRecordCount(c.count);
    const std::vector<std::uint8_t> before(reader.Model().Memory().begin(), reader.Model().Memory().end());
    Control().loadProgram = c.loadProgram;
    Control().readerId = 300;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd(60 * platform::kSecond));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"I 0000012C", "R 0840.02", "R 0845.05", "R 0800.42", "G"}));
    EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyInput, kNotifyError, kNotifyEnd}));
    EXPECT_EQ(notifications[1].error, 251);
    EXPECT_EQ(Session().StatusText().Text(), std::string("Error"));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reader.Model().Memory().begin()))
        << "the reader's memory changed";
  }
}

TEST_F(SessionMendsTest, TheLargestCountTheMemoryHoldsIsReadWhole) {
  // 0x4000: all 64 pages, 512 blocks from 0000 to 3FFF, then the reset.
  reader.Model().SetMapByte(0, 0x40);
  reader.Model().SetRecordCount(0x4000);
  Control().loadProgram = 0;
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd(3000 * platform::kSecond));
  const std::vector<std::string> blocks = CommandsOf(sim::CommandKind::BlockRead);
  ASSERT_EQ(blocks.size(), 512u);
  EXPECT_EQ(blocks.back(), "R 3FE0.20");
  EXPECT_EQ(CommandsOf(sim::CommandKind::MapReset).size(), 1u);
  const std::vector<std::uint16_t> codes = Codes();
  EXPECT_EQ(codes.back(), kNotifyEnd);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kNotifyError), 0);
}

// A read reply is judged by its own checksum, which a lost 00 byte leaves
// right: the clock of a reader in 2000 (year byte 00) that loses its year
// byte on the line would read as 15 May 2001 and misdate every record. A
// reply must carry the five bytes asked for, or the read is asked again.
TEST_F(SessionMendsTest, AReadReplyMustCarryTheBytesAskedFor) {
  reader.Model().SetClock(sim::ClockTime{2000, 1, 5, 14, 30, 0});
  // Out of "R 0845.05:0001050E1E 32" the two characters in the middle: the
  // year byte.
  AddFault("drop=2,on=clock-read");
  Control().loadProgram = 0;
  Control().readerId = 300;
  reader.Model().SetRecordCount(0x10);
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CommandsOf(sim::CommandKind::ClockRead).size(), 2u);
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications[0].code, kNotifyInput);
  EXPECT_EQ(notifications[0].date, "01-05-2000");
  EXPECT_EQ(notifications[0].time, "02:30");
}

// A reply the line delivers twice, the copy arriving while the session waits
// to send the next command: the copy's line feed sends that command at once,
// and the copy, still in the receive queue, must not be read as its answer
// (the session would wait that answer out and ask again).
TEST_F(SessionMendsTest, TheReceiveQueueIsEmptiedBeforeEverySend) {
  AddFault("repeat=100,on=count-read");
  Control().loadProgram = 0;
  Control().readerId = 300;
  reader.Model().SetRecordCount(0x10);
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CommandsOf(sim::CommandKind::CountRead).size(), 1u);
  EXPECT_EQ(CommandsOf(sim::CommandKind::ClockRead).size(), 1u);
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications[0].date, "01-05-1996");
}

TEST_F(SessionMendsTest, ClockCommandNamesOneMinute) {
  struct Case {
    platform::LocalTime now;
    const char* command;
  };
  const Case cases[] = {
      {{1995, 6, 15, 13, 45, 10}, "W 0845.05:5F060F0D2D"},  // 24-hour hours: 13 is 0D
      {{1995, 6, 15, 13, 45, 35}, "W 0845.05:5F060F0D2D"},
      {{1995, 6, 15, 13, 45, 36}, "W 0845.05:5F060F0D2E"},  // seconds above 35 go up
      {{1995, 6, 15, 13, 59, 50}, "W 0845.05:5F060F0E00"},  // into the next hour
      {{1999, 12, 31, 23, 59, 40}, "W 0845.05:0001010000"},  // into the next year: 2000 is 00
      {{1996, 2, 28, 23, 59, 50}, "W 0845.05:60021D0000"},  // 29 February of a leap year
      {{1999, 3, 1, 0, 0, 0}, "W 0845.05:6303010000"},
  };
  manualSteps = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Loop().SetLocalTime(c.now);
    Session().JumpTo(SessionState::SendClock);
    Session().Step(window, 1);
    EXPECT_EQ(Session().Command().Text(), std::string(c.command) + "\r\n");
  }
}

}  // namespace
}  // namespace sessiontest
