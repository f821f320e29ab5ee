// Record stores: the layout of records in the reader's memory, where a store
// may be placed, the map and count that go with it, and reading it back.
#include "sim/RecordStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/MemoryMap.h"
#include "sim/ReaderModel.h"
#include "tests/support/TempDir.h"

namespace sim {
namespace {

// Builds record stores from hand-made, generated and parsed records, writes them into a
// ReaderModel, and checks the bytes, the page map and the record count. Most tests go full circle:
// WriteTo lays the records into pages, ReadFrom follows map and count to find them again, and the
// two lists must match. Record times are kept as 16-second steps from the reader clock, so store
// and model have to share the same base time, which is this constant. The last test covers the
// clock conversions that the rest relies on.
const ClockTime kClock{1996, 1, 5, 14, 30, 0};

// Adding in plain seconds carries over minutes, days and years, and a negative count gives a time
// before t.
ClockTime After(const ClockTime& t, std::int64_t seconds) { return ClockTime::FromSeconds(t.ToSeconds() + seconds); }

// WriteTo and ReadFrom are handed no clock of their own; they take the base for the steps from the
// model, so it must be set before either is called.
ReaderModel ModelWithClock() {
  ReaderModel model;
  model.SetClock(kClock);
  return model;
}

TEST(RecordStoreTest, EncodesStartBitTimeCountAndData) {
  // 85 00 41 42 81 10 43: n = 0x0500 with AB, then n = 0x0110 with C.
  RecordStore store;
  store.Add({After(kClock, 1280 * 16), "AB"});
  store.Add({After(kClock, 272 * 16), "C"});
  const auto bytes = store.Encode(kClock);
  ASSERT_TRUE(bytes) << bytes.Error();
  // The start bit sits on top of the high time byte: 0x0500 gives 05 | 80 = 85, then 00; 0x0110
  // gives 81, then 10. That leaves 15 bits for the steps.
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x85, 0x00, 0x41, 0x42, 0x81, 0x10, 0x43}));
}

TEST(RecordStoreTest, RefusesRecordsAReaderCannotHold) {
  struct Case {
    const char* why;
    RecordStore::Record record;
    const char* message;  // part of the error
  } const cases[] = {
      {"before the clock", {After(kClock, -16), "A"}, "earlier than the reader clock"},
      {"between two steps", {After(kClock, 17), "A"}, "16-second steps"},
      {"past 32767 steps", {After(kClock, 32768 * 16), "A"}, "32767"},
      {"a character of 0x80", {kClock, "A\x80"}, "128 or above"},
  };
  for (const Case& c : cases) {
    RecordStore store;
    // A good record goes first, so the error has to point at the second one, counted from 1, and
    // not just at the store.
    store.Add({kClock, "OK"});
    store.Add(c.record);
    const auto result = store.Encode(kClock);
    EXPECT_FALSE(result) << c.why;
    EXPECT_NE(result.Error().find("record 2"), std::string::npos) << result.Error();
    EXPECT_NE(result.Error().find(c.message), std::string::npos) << result.Error();
  }
  RecordStore last;
  // 32767 is 0x7FFF, the largest count that leaves the top bit free for the start mark. Empty data
  // is allowed, so such a record is two bytes long.
  last.Add({After(kClock, 32767 * 16), ""});
  const auto result = last.Encode(kClock);
  EXPECT_TRUE(result) << "the last step is a valid time: " << result.Error();
}

// 816 records of 16 bytes fill pages 13-63 exactly; the count covers the
// 13 pages before the store.
TEST(RecordStoreTest, FullStoreFromPage13RoundTrips) {
  const RecordStore store = RecordStore::Generate(816, 14, kClock);
  ReaderModel model = ModelWithClock();
  ASSERT_EQ(store.WriteTo(model).Error(), "");
  // 816 * 16 = 13056 bytes, plus 13 * 256 = 3328, makes 16384 or 0x4000, which is still positive
  // as a signed 16-bit number.
  EXPECT_EQ(model.RecordCount(), 13056 + 13 * 256);
  for (int page = 0; page < kPageCount; ++page) EXPECT_EQ(model.MapByte(page), page >= 13 ? 0x40 : 0) << page;
  EXPECT_EQ(model.At(0x0D00) & 0x80, 0x80);
  // The store ends on the last byte of memory, so a layout that is one byte short or long shows
  // here.
  EXPECT_EQ(model.At(0x3FFF), static_cast<std::uint8_t>(store.Records().back().data.back()));

  const RecordStore back = RecordStore::ReadFrom(model);
  ASSERT_EQ(back.Records().size(), 816u);
  EXPECT_EQ(back.Records(), store.Records());
}

TEST(RecordStoreTest, OneByteMoreThanFitsIsRefusedAndChangesNothing) {
  RecordStore store = RecordStore::Generate(816, 14, kClock);
  store.Add({kClock, ""});  // 2 more bytes
  ReaderModel model = ModelWithClock();
  // A count of 7 is a marker: it survives only if the size is checked before the count is written.
  model.SetRecordCount(7);
  const std::string error = store.WriteTo(model).Error();
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
  EXPECT_EQ(model.RecordCount(), 7);
  EXPECT_EQ(model.MapByte(13), 0);
}

TEST(RecordStoreTest, PlacementAndCount) {
  struct Case {
    const char* why;
    int records;  // of 14 characters: 16 bytes each
    std::optional<int> startPage;
    // Also the number of pages the count must include on top of the data.
    int expectFirst;  // -1: refused
  } const cases[] = {
      {"small store from page 0", 10, std::nullopt, 0},
      {"8 pages fit below the system page", 128, std::nullopt, 0},
      {"9 pages go after the program", 129, std::nullopt, 13},
      {"chosen start page", 10, 20, 20},
      {"pages 9 and 10 are free", 32, 9, 9},
      {"may not reach the program's page 11", 33, 9, -1},
      {"may not use the system page", 1, 8, -1},
      {"may not end past page 63", 80, 60, -1},
      {"last page alone", 16, 63, 63},
      {"no such page", 1, 64, -1},
  };
  for (const Case& c : cases) {
    const RecordStore store = RecordStore::Generate(c.records, 14, kClock);
    ReaderModel model = ModelWithClock();
    // Without a start page WriteTo picks one itself: page 0 while the data fits in pages 0-7,
    // otherwise page 13. 128 records are 2048 bytes, exactly 8 pages; one more would touch page 8.
    const std::string error = store.WriteTo(model, c.startPage).Error();
    if (c.expectFirst < 0) {
      EXPECT_NE(error, "") << c.why;
      continue;
    }
    ASSERT_EQ(error, "") << c.why;
    const int bytes = c.records * 16;
    // Reading takes 256 off the count for each unused page before the store, so these are added
    // here: 10 records at page 20 give 160 + 5120 = 5280.
    EXPECT_EQ(model.RecordCount(), bytes + 256 * c.expectFirst) << c.why;
    // Rounds up, as a partly filled page is marked too: 129 records are 2064 bytes, hence 9 pages.
    const int pages = (bytes + 255) / 256;
    for (int p = 0; p < kPageCount; ++p) {
      EXPECT_EQ(model.MapByte(p), p >= c.expectFirst && p < c.expectFirst + pages ? 0x40 : 0) << c.why << " " << p;
    }
    EXPECT_EQ(RecordStore::ReadFrom(model).Records(), store.Records()) << c.why;
  }
}

TEST(RecordStoreTest, EmptyStoreCountsNothing) {
  ReaderModel model = ModelWithClock();
  model.SetRecordCount(0x100);
  model.SetMapByte(3, 0x40);
  // With no data the pages before page 20 are not counted either: the result is 0, not 5120, and
  // the old map mark goes.
  ASSERT_EQ(RecordStore().WriteTo(model, 20).Error(), "");
  EXPECT_EQ(model.RecordCount(), 0);
  EXPECT_EQ(model.MapByte(3), 0);
  EXPECT_TRUE(RecordStore::ReadFrom(model).Records().empty());
}

// A time count whose low byte has bit 7 set is no record start.
TEST(RecordStoreTest, LowTimeByteWithBit7SetStaysInItsRecord) {
  RecordStore store;
  // The bytes in memory are 81 81 58, 80 FF, FF FF 59 5A. A reader that looked for bit 7 in every
  // byte would split each record in two, so the byte after a start must be taken as time unseen.
  store.Add({After(kClock, 0x0181 * 16), "X"});
  store.Add({After(kClock, 0x00FF * 16), ""});
  store.Add({After(kClock, 0x7FFF * 16), "YZ"});
  ReaderModel model = ModelWithClock();
  ASSERT_EQ(store.WriteTo(model).Error(), "");
  EXPECT_EQ(model.At(0), 0x81);
  EXPECT_EQ(model.At(1), 0x81);
  EXPECT_EQ(RecordStore::ReadFrom(model).Records(), store.Records());
}

TEST(RecordStoreTest, ReadsAsThePcDoes) {
  // Map 00 40 with a count of 300: page 0 is skipped, 44 bytes from 0100.
  ReaderModel model = ModelWithClock();
  model.SetMapByte(1, 0x40);
  model.SetRecordCount(300);
  std::vector<std::uint8_t> bytes;
  // Each record is 2 + 9 = 11 bytes, so four of them use up the 44 bytes that remain of 300 after
  // page 0 is skipped.
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(0x80);
    bytes.push_back(static_cast<std::uint8_t>(i));
    for (int c = 0; c < 9; ++c) bytes.push_back('a');
  }
  bytes.push_back(0x80);  // beyond the count: not read
  model.Store(0x0100, bytes);
  const auto records = RecordStore::ReadFrom(model).Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].time, After(kClock, 3 * 16));
  EXPECT_EQ(records[3].data, "aaaaaaaaa");

  model.SetRecordCount(0x8000);  // negative on the PC: nothing to read
  EXPECT_TRUE(RecordStore::ReadFrom(model).Records().empty());
  model.SetRecordCount(256);  // used up by the skipped page
  EXPECT_TRUE(RecordStore::ReadFrom(model).Records().empty());
}

TEST(RecordStoreTest, ParsesRecordFiles) {
  const auto store = RecordStore::Parse(
      "# scans of Friday\r\n"
      "1996-01-05 14:30:00,ABC123\r\n"
      "\n"
      "1996-01-05 14:30:16,A,B\n"  // the data keeps its comma
      "1996-01-05T14:31:04,\n"
      "1996-01-05 14:32:00,last without a line end");
  ASSERT_TRUE(store) << store.Error();
  ASSERT_EQ(store->Records().size(), 4u);
  // Matching the data exactly also shows that the CR of a CR LF line end is dropped.
  EXPECT_EQ(store->Records()[0], (RecordStore::Record{kClock, "ABC123"}));
  EXPECT_EQ(store->Records()[1].data, "A,B");
  EXPECT_EQ(store->Records()[2].data, "");
  EXPECT_EQ(store->Records()[3].data, "last without a line end");
  // The records are at 14:30:00, 14:30:16, 14:31:04 and 14:32:00; the first is already a whole
  // minute.
  EXPECT_EQ(store->EarliestMinute(), kClock);
}

TEST(RecordStoreTest, BadRecordLinesAreNamedByNumber) {
  struct Case {
    const char* text;
    const char* line;
  } const cases[] = {
      {"1996-01-05 14:30:00 ABC", "line 1"},  // no comma
      {"ok\n", "line 1"},
      {"1996-01-05 14:30:00,A\n1996-02-30 10:00:00,B", "line 2"},  // no 30 February
      {"1996-01-05 24:00:00,A", "line 1"},
      {"96-01-05 14:30:00,A", "line 1"},
      {"\n\n1996-1-5 14:30:00,A", "line 3"},
  };
  for (const Case& c : cases) {
    const auto result = RecordStore::Parse(c.text);
    EXPECT_FALSE(result) << c.text;
    EXPECT_EQ(result.Error().rfind(c.line, 0), 0u) << result.Error();
  }
}

TEST(RecordStoreTest, LoadsAFileAndNamesOneItCannotRead) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir.Write("records.txt", "1996-01-05 14:30:00,ABC123\n");
  const auto store = RecordStore::LoadFile(path);
  ASSERT_TRUE(store) << store.Error();
  EXPECT_EQ(store->Records().size(), 1u);
  const auto missing = RecordStore::LoadFile(dir.File("missing.txt"));
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.Error().find("missing.txt"), std::string::npos);
}

TEST(ClockTimeTest, ReaderClockTextAndBytes) {
  EXPECT_EQ(ClockTime::ParseReaderText("9601051430"), kClock);
  // Two-digit years are split between centuries: 94 becomes 2094, while 96 above stays 1996.
  EXPECT_EQ(ClockTime::ParseReaderText("9406151200"), (ClockTime{2094, 6, 15, 12, 0, 0}));
  EXPECT_EQ(ClockTime::ParseReaderText("0002291200"), (ClockTime{2000, 2, 29, 12, 0, 0}));
  // In turn: a digit short, month 13, day 32, hour 24, a letter, and 29 February in a year that is
  // no leap year.
  for (const char* bad : {"960105143", "9613051430", "9601321430", "9601052430", "96010514x0", "9502291200"}) {
    EXPECT_FALSE(ClockTime::ParseReaderText(bad)) << bad;
  }
  // The bytes are plain binary, not decimal digits: 96 is 0x60, 14 is 0x0E and 30 is 0x1E. The
  // year keeps its last two digits, so 2000 gives 0.
  EXPECT_EQ(kClock.ToReaderBytes(), (std::array<std::uint8_t, 5>{0x60, 1, 5, 0x0E, 0x1E}));
  EXPECT_EQ((ClockTime{2000, 1, 1, 0, 0, 0}).ToReaderBytes()[0], 0);
  // 4096 steps are 18 h 12 min 16 s.
  EXPECT_EQ(After(kClock, 4096 * 16), (ClockTime{1996, 1, 6, 8, 42, 16}));
  EXPECT_EQ(After((ClockTime{1999, 12, 31, 23, 59, 0}), 60), (ClockTime{2000, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace sim
