// A Download of a full store, and Downloads that fail part way: every record
// reaches the host exactly once with its date and time, the exchange takes
// exactly the time its periods and the line's character times give, and a
// reader that stops answering or hangs up before the map reset keeps its
// store.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/comm/DeviceTable.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::Micros;

// 408 records of 30 characters, 32 bytes each: 13,056 bytes, pages 13-63,
// 1280 s apart (80 ticks), so they run over six days.
sim::RecordStore FullStore() {
  sim::RecordStore store;
  const std::int64_t base = ReaderClock().ToSeconds();
  for (int i = 0; i < 408; ++i) {
    sim::RecordStore::Record r;
    r.time = sim::ClockTime::FromSeconds(base + static_cast<std::int64_t>(i) * 1280);
    for (int c = 0; c < 30; ++c) r.data += static_cast<char>('!' + (i * 7 + c) % 94);
    store.Add(r);
  }
  return store;
}

// Date format 0 and time format 3 (12-hour clock) of a record time.
std::string DateText(const sim::ClockTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buf;
}
std::string TimeText(const sim::ClockTime& t) {
  const int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", hour, t.minute, t.second, t.hour < 12 ? "am" : "pm");
  return buf;
}

// One exchange with a reader that answers at once: the first character
// leaves after a pause of 1 ms, the reader answers at the command's CR, the
// reply is taken at its LF. Both counts include CR LF.
Micros Exchange(int commandChars, int replyChars) {
  return kMillisecond + LineTime(commandChars - 1) + LineTime(replyChars);
}

class FullStoreTest : public SessionFixture {
 protected:
  void SetUp() override {
    Control().loadProgram = 0;
    Control().readerId = 300;
    Control().dateFormat = 0;
    Control().timeFormat = 3;
  }
};

TEST_F(FullStoreTest, EveryRecordOnceWithItsDateAndTime) {
  const sim::RecordStore store = FullStore();
  LoadStore(store, 13);
  ASSERT_EQ(reader.Model().RecordCount(), 13056 + 13 * 256);
  const Micros start = Now();
  Start(kDownload);
  ASSERT_TRUE(RunToEnd(3600 * platform::kSecond));
  const Micros duration = Now() - start;

  const std::vector<Notification> got = Records();
  ASSERT_EQ(got.size(), store.Records().size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const sim::RecordStore::Record& r = store.Records()[i];
    ASSERT_EQ(got[i].record, r.data) << "record " << i;
    ASSERT_EQ(got[i].date, DateText(r.time)) << "record " << i;
    ASSERT_EQ(got[i].time, TimeText(r.time)) << "record " << i;
  }
  EXPECT_EQ(Codes().back(), kNotifyEnd);
  EXPECT_EQ(CommandsOf(sim::CommandKind::BlockRead).size(), 408u);
  EXPECT_EQ(reader.Model().RecordCount(), 0);

  // The state table's periods and the line's character times.
  const Micros expected =
      500 * kMillisecond                                    // start to the unlock
      + Exchange(12, 3) + 300 * kMillisecond                // I 0000012C, *
      + Exchange(11, 19) + 300 * kMillisecond               // R 0840.02, count 4000
      + Exchange(11, 25) + 800 * kMillisecond               // R 0845.05, the clock
      + Exchange(11, 147) + 500 * kMillisecond              // R 0800.42, the map
      + 13 * 300 * kMillisecond                             // pages 0-12 skipped
      + 408 * Exchange(11, 79) + 408 * 300 * kMillisecond   // the blocks, 300 ms after each
      // After the first block its record is not yet known to be complete:
      // the buffer runs dry at the next tick (300 ms, the period the block
      // left). After every other block the record before it is handed on
      // (2 x 100 ms) and the buffer runs dry (100 ms); after the last, the
      // last two records are handed on (4 x 100 ms) and the checksum read
      // follows.
      + 300 * kMillisecond + 406 * 300 * kMillisecond + 400 * kMillisecond
      + Exchange(11, 19) + 500 * kMillisecond               // R 0850.02
      + Exchange(144, 14) + 300 * kMillisecond              // the map reset
      + Exchange(18, 14) + 300 * kMillisecond               // W 0850.03:000000
      + Exchange(22, 14) + 300 * kMillisecond               // the clock
      + Exchange(3, 3) + 300 * kMillisecond;                // G
  EXPECT_EQ(duration, expected);
  std::printf("full store: virtual duration %.3f s, expected %.3f s\n", duration / 1e6, expected / 1e6);
}

TEST_F(FullStoreTest, FaultBeforeTheMapResetLosesNothing) {
  // 20 records of 12 bytes in 8 blocks: the commands before the map reset
  // are the unlock, the count, the clock, the map, 8 blocks and the
  // checksum read.
  sim::RecordStore store = sim::RecordStore::Generate(20, 10, ReaderClock());
  const char* kinds[] = {"silent,times=all", "garbage,times=all", "hangup"};
  for (const char* kind : kinds) {
    for (int k = 1; k <= 12; ++k) {
      const std::string fault = std::string(kind) + ",on=any,nth=" + std::to_string(k);
      SCOPED_TRACE(fault);
      ResetReader();
      // A fresh line: a hung-up one stays dead.
      platform::AttachVirtualLine(1, nullptr);
      attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
      platform::AttachVirtualLine(1, attachment->Line());
      LoadStore(store, 13);
      const sim::ReaderModel before = reader.Model();
      AddFault(fault);
      Start(kDownload);
      ASSERT_TRUE(RunToEnd(3600 * platform::kSecond));

      std::vector<std::uint16_t> codes = Codes();
      ASSERT_GE(codes.size(), 2u);
      EXPECT_EQ(codes[codes.size() - 2], kNotifyError);
      EXPECT_EQ(codes.back(), kNotifyEnd);
      for (int page = 0; page < 64; ++page) EXPECT_EQ(reader.Model().MapByte(page), before.MapByte(page));
      EXPECT_EQ(reader.Model().RecordCount(), before.RecordCount());
      // What was reported is the store's beginning, each record once.
      const std::vector<Notification> got = Records();
      ASSERT_LE(got.size(), store.Records().size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].record, store.Records()[i].data);
      EXPECT_TRUE(CommandsOf(sim::CommandKind::MapReset).empty());
    }
  }
}

TEST_F(FullStoreTest, ReaderThatFellSilentGivesEverythingAtTheNextDownload) {
  const sim::RecordStore store = sim::RecordStore::Generate(20, 10, ReaderClock());
  LoadStore(store, 13);
  AddFault("silent,on=block-read,nth=4,times=all");
  Start(kDownload);
  ASSERT_TRUE(RunToEnd(3600 * platform::kSecond));
  ASSERT_EQ(Codes().back(), kNotifyEnd);
  EXPECT_LT(Records().size(), store.Records().size());

  reader.Faults() = sim::FaultPlan();
  notifications.clear();
  Start(kDownload);
  ASSERT_TRUE(RunToEnd(3600 * platform::kSecond));
  const std::vector<Notification> got = Records();
  ASSERT_EQ(got.size(), store.Records().size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].record, store.Records()[i].data);
  EXPECT_EQ(reader.Model().RecordCount(), 0);
}

}  // namespace
}  // namespace sessiontest
