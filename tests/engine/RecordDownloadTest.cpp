// Record memory as a Download reads and splits it: block reads across a
// skipped page and a short last block, records split at the next byte with
// bit 7 set after the two time-count bytes, each dated clock + n x 16 s.
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

struct RecordCase {
  const char* name;
  std::uint16_t address;  // where the bytes go
  std::vector<std::uint8_t> bytes;
  int recordPage;  // the page whose map byte is 40
  std::uint16_t count;  // the reader's record data count
  std::vector<std::string> blockReads;
  // Date (mm-dd-yyyy) and time (hh:mm:ss, 12-hour clock) of each record,
  // and its data.
  std::vector<std::pair<std::string, std::string>> records;
};

std::vector<std::uint8_t> Record(std::uint8_t first, std::uint8_t second, const std::string& data) {
  std::vector<std::uint8_t> out(2 + data.size());
  out[0] = first;
  out[1] = second;
  for (std::size_t i = 0; i < data.size(); ++i) out[2 + i] = static_cast<std::uint8_t>(data[i]);
  return out;
}

class RecordDownloadTest : public SessionFixture {
 protected:
  void Download(const RecordCase& c) {
    ResetReader();
    reader.Model().Store(c.address, c.bytes);
    reader.Model().SetMapByte(c.recordPage, 0x40);
    reader.Model().SetRecordCount(c.count);
    Control().loadProgram = 0;
    Control().readerId = 300;
    Control().dateFormat = 0;
    Control().timeFormat = 3;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
  }
  std::vector<std::pair<std::string, std::string>> Received() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Notification& n : Records()) out.emplace_back(n.date + " " + n.time, n.record);
    return out;
  }
};

TEST_F(RecordDownloadTest, SplitsAndDatesRecords) {
  const std::string a38(38, 'A');
  const std::string b42(42, 'B');
  const RecordCase cases[] = {
      {"two records: 85 00 41 42 81 10 43", 0, {0x85, 0x00, 0x41, 0x42, 0x81, 0x10, 0x43}, 0, 7,
       {"R 0000.07"},
       // 1280 x 16 s = 5 h 41 min 20 s; 272 x 16 s = 1 h 12 min 32 s
       {{"01-05-1996 08:11:20 pm", "AB"}, {"01-05-1996 03:42:32 pm", "C"}}},
      {"a tick count of 4096 is 65,536 s later", 0, Record(0x90, 0x00, "X"), 0, 3, {"R 0000.03"},
       {{"01-06-1996 08:42:16 am", "X"}}},
      {"a zero byte does not reach the host", 0, {0x80, 0x00, 0x41, 0x00, 0x42}, 0, 5, {"R 0000.05"},
       {{"01-05-1996 02:30:00 pm", "AB"}}},
      {"a second byte of 0x80 or more is part of the time count", 0, {0x80, 0x90, 0x41, 0x80, 0xFF, 0x42}, 0, 6,
       {"R 0000.06"},
       // 0x90 = 144 steps, 0xFF = 255 steps
       {{"01-05-1996 03:08:24 pm", "A"}, {"01-05-1996 03:38:00 pm", "B"}}},
      {"a count of 40 at page 0: a block of 32, then one of 8", 0, Record(0x80, 0x00, a38), 0, 40,
       {"R 0000.20", "R 0020.08"},
       {{"01-05-1996 02:30:00 pm", a38}}},
      {"page 0 skipped with a count of 300", 0x100, Record(0x80, 0x01, b42), 1, 300,
       {"R 0100.20", "R 0120.0C"},
       {{"01-05-1996 02:30:16 pm", b42}}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Download(c);
    EXPECT_EQ(CommandsOf(sim::CommandKind::BlockRead), c.blockReads);
    EXPECT_EQ(Received(), c.records);
    // Every record reached the host before the reader's map was reset.
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.front().type, 0);  // the clock comes first
  }
}

TEST_F(RecordDownloadTest, ClockEventCarriesTheReaderClock) {
  Download({"one record", 0, Record(0x80, 0x00, "A"), 0, 3, {"R 0000.03"}, {}});
  ASSERT_GE(notifications.size(), 2u);
  EXPECT_EQ(notifications[0], (Notification{kNotifyInput, "01-05-1996", "02:30:00 pm", "", 0, 0, notifications[0].at}));
}

TEST_F(RecordDownloadTest, FormatChangedBetweenTwoRecordsAppliesToTheSecond) {
  onNotify = [&](const Notification& n) {
    if (n.type == 1) {
      Control().dateFormat = 4;
      Control().timeFormat = 5;
    }
  };
  ResetReader();
  reader.Model().Store(0, std::vector<std::uint8_t>{0x80, 0x00, 0x41, 0x80, 0x04, 0x42});
  reader.Model().SetMapByte(0, 0x40);
  reader.Model().SetRecordCount(6);
  Control().loadProgram = 0;
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const std::vector<Notification> got = Records();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].date + " " + got[0].time, "01-05-1996 02:30");
  EXPECT_EQ(got[1].date + " " + got[1].time, "19960105 023104");
}

TEST_F(RecordDownloadTest, RecordsAroundMidnightAreDatedAsTheirTimeTextsSay) {
  // The reader's clock at 31 December 1999, 23:58; records 3, 6, 7 and 8
  // steps of 16 s later: 23:58:48, 23:59:36, 23:59:52 and 00:00:08. A time
  // text that rounds 23:59:36 up to midnight is dated 1 January 2000.
  struct Case {
    std::int16_t timeFormat;
    std::vector<std::string> texts;  // date and time of each record
  };
  const Case cases[] = {
      {0, {"12-31-1999 11:59", "01-01-2000 12:00", "01-01-2000 12:00", "01-01-2000 12:00"}},
      {1, {"12-31-1999 11:59 pm", "01-01-2000 12:00 am", "01-01-2000 12:00 am", "01-01-2000 12:00 am"}},
      {2, {"12-31-1999 11:58:48", "12-31-1999 11:59:36", "12-31-1999 11:59:52", "01-01-2000 12:00:08"}},
      {3, {"12-31-1999 11:58:48 pm", "12-31-1999 11:59:36 pm", "12-31-1999 11:59:52 pm", "01-01-2000 12:00:08 am"}},
      {4, {"12-31-1999 1159", "01-01-2000 1200", "01-01-2000 1200", "01-01-2000 1200"}},
      {5, {"12-31-1999 115848", "12-31-1999 115936", "12-31-1999 115952", "01-01-2000 120008"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("time format " + std::to_string(c.timeFormat));
    ResetReader();
    reader.Model().SetClock(sim::ClockTime{1999, 12, 31, 23, 58, 0});
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t steps : {3, 6, 7, 8}) {
      const std::vector<std::uint8_t> record = Record(0x80, steps, "R");
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    reader.Model().Store(0, bytes);
    reader.Model().SetMapByte(0, 0x40);
    reader.Model().SetRecordCount(static_cast<std::uint16_t>(bytes.size()));
    Control().loadProgram = 0;
    Control().readerId = 300;
    Control().dateFormat = 0;
    Control().timeFormat = c.timeFormat;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd());
    std::vector<std::string> texts;
    for (const Notification& n : Records()) texts.push_back(n.date + " " + n.time);
    EXPECT_EQ(texts, c.texts);
    // The reader's clock row has no seconds and keeps its day.
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.front().date, "12-31-1999");
  }
}

TEST_F(RecordDownloadTest, RecordsCostTwoTimerPeriodsEach) {
  // Three records in one block: each is handed on 200 ms after the one
  // before it.
  ResetReader();
  const sim::RecordStore store = sim::RecordStore::Generate(3, 4, ReaderClock());
  LoadStore(store, 0);
  Control().loadProgram = 0;
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const std::vector<Notification> got = Records();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].at - got[0].at, 200 * platform::kMillisecond);
  EXPECT_EQ(got[2].at - got[1].at, 200 * platform::kMillisecond);
}

}  // namespace
}  // namespace sessiontest
