// The date and time texts of the formats, on both clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datetime/DateTime.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/datetime/DateTimeTestSupport.h"

namespace {

// Compares the texts that FormatDate, FormatTime and FormatDateFor give with tables of expected
// strings. Rows go through MakeDateTime, which fills the fields and the value behind them, and the
// formats then work from that value. The tables cover format numbers out of range, both clocks,
// and the rounding of the minute in time formats without seconds. The fixture fixes the PC clock,
// because a DateTime made directly starts from it.
class DateTimeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::EventLoop::Current().UseVirtualClock({1996, 1, 5, 14, 7, 40});
  }
  // The loop outlives the fixture, so the virtual clock has to be taken off again for whatever
  // runs next.
  void TearDown() override { platform::EventLoop::Current().UseRealClock(); }
};

// One format number and the text expected for it; the moment formatted is the same for the whole
// table.
struct FormatRow {
  std::int16_t format;
  const char* text;
};

TEST_F(DateTimeFormatTest, DateFormatsFor5January1996) {
  const FormatRow rows[] = {
      {0, "01-05-1996"},
      {1, "01-05-96"},
      {2, "05-01-1996"},
      {3, "05-01-96"},
      {4, "19960105"},
      {5, "960105"},
      {6, "January 5, 1996"},  // the day is not padded
      {7, "Jan 5, 1996"},
      {8, "05-Jan-1996"},  // ...but here it is
      {9, "Fri Jan 5, 1996"},
      {10, "Friday January 5, 1996"},
      {-3, "01-05-1996"},  // below 0 is format 0
      {11, "Friday January 5, 1996"},  // above 10 is format 10
      {25, "Friday January 5, 1996"},
  };
  // One object serves all rows, so a format call that changed the value would show up in the rows
  // after it.
  DateTime t = MakeDateTime(1996, 1, 5, 14, 7, 40);
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_STREQ(t.FormatDate(row.format).Text(), row.text);
  }
}

TEST_F(DateTimeFormatTest, DatesOfOtherYearsAndMonths) {
  DateTime y2000 = MakeDateTime(2000, 1, 1);
  EXPECT_STREQ(y2000.FormatDate(1).Text(), "01-01-00");  // the year's number text keeps its zeros
  EXPECT_STREQ(y2000.FormatDate(0).Text(), "01-01-2000");
  EXPECT_STREQ(y2000.FormatDate(5).Text(), "000101");
  DateTime late = MakeDateTime(2094, 12, 31);
  EXPECT_STREQ(late.FormatDate(3).Text(), "31-12-94");
  EXPECT_STREQ(late.FormatDate(6).Text(), "December 31, 2094");
  EXPECT_STREQ(late.FormatDate(8).Text(), "31-Dec-2094");
  EXPECT_STREQ(late.FormatDate(9).Text(), "Fri Dec 31, 2094");
  const char* shortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    // Day 10 has two digits, so padding plays no part and only the month name varies: month 3
    // gives "Mar 10, 1999".
    EXPECT_EQ(std::string(MakeDateTime(1999, m, 10).FormatDate(7).Text()), std::string(shortMonths[m - 1]) + " 10, 1999");
  }
}

TEST_F(DateTimeFormatTest, FormatsShowTheValueNotStaleFields) {
  // 225 ticks of 16 seconds are 3600 seconds, so 23:30 on the 5th becomes 00:30 on the 6th.
  // AddTicks moves only the value; a format that read the fields directly would still give the 5th
  // and 11:30.
  DateTime t = MakeDateTime(1996, 1, 5, 23, 30, 0);
  t.AddTicks(225);  // the fields are now stale
  EXPECT_STREQ(t.FormatDate(4).Text(), "19960106");
  EXPECT_STREQ(t.FormatTime(2).Text(), "12:30:00");
}

TEST_F(DateTimeFormatTest, TimeFormatsFor14_07_40) {
  struct Row {
    std::int16_t format;
    const char* twelve;
    const char* twentyFour;
  };
  const Row rows[] = {
      {0, "02:08", "14:08"},  // second 40 rounds the minute up
      {1, "02:08 pm", "14:08"},
      {2, "02:07:40", "14:07:40"},
      {3, "02:07:40 pm", "14:07:40"},
      {4, "0208", "1408"},
      {5, "020740", "140740"},
      {-1, "02:08", "14:08"},  // below 0 is format 0
      {9, "020740", "140740"},  // above 5 is format 5
  };
  // The two objects differ only in their clock, so one row checks both texts for the same moment.
  // The last argument 0 selects the 12-hour clock.
  DateTime twelve = MakeDateTime(1996, 1, 5, 14, 7, 40, 0);
  DateTime twentyFour = MakeDateTime(1996, 1, 5, 14, 7, 40, 0);
  twentyFour.SetClock24();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_STREQ(twelve.FormatTime(row.format).Text(), row.twelve);
    EXPECT_STREQ(twentyFour.FormatTime(row.format).Text(), row.twentyFour);
  }
}

// A time of day, the clock to show it on (nonzero for 24 hours), the format and the expected text.
// The date is left out because the tests using it always take 5 January 1996.
struct TimeRow {
  int hour, minute, second;
  std::uint16_t clock24;
  std::int16_t format;
  const char* text;
};

// On the 12-hour clock, hours 0 and 12 both show as 12, and only the suffix tells them apart.
// Formats 1 and 3 carry that suffix, so "12:05" in format 0 stands for five past midnight here.
TEST_F(DateTimeFormatTest, TwelveAndTwentyFourHourClocks) {
  const TimeRow rows[] = {
      {0, 15, 0, 0, 1, "12:15 am"},
      {12, 15, 0, 0, 1, "12:15 pm"},
      {13, 0, 0, 0, 1, "01:00 pm"},
      {11, 59, 0, 0, 1, "11:59 am"},
      {0, 5, 0, 0, 0, "12:05"},  // no suffix, still the 12-hour clock
      {17, 5, 0, 0, 0, "05:05"},
      {0, 0, 0, 0, 5, "120000"},
      {23, 59, 59, 0, 3, "11:59:59 pm"},
      {0, 5, 0, 1, 4, "0005"},
      {23, 10, 0, 1, 4, "2310"},
      {0, 0, 0, 1, 2, "00:00:00"},
      {12, 0, 0, 1, 1, "12:00"},  // no suffix on the 24-hour clock
  };
  for (const TimeRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute) + ":" + std::to_string(row.second) +
                 " format " + std::to_string(row.format) + (row.clock24 ? " 24h" : " 12h"));
    DateTime t = MakeDateTime(1996, 1, 5, row.hour, row.minute, row.second, row.clock24);
    EXPECT_STREQ(t.FormatTime(row.format).Text(), row.text);
  }
}

// The carry has to come before the hour is reduced to twelve and the suffix chosen. 11:59:40 first
// becomes 12:00 and so reads pm; 23:59:40 becomes hour 0 and reads "12:00 am", or "0000" on the
// 24-hour clock.
TEST_F(DateTimeFormatTest, MinuteRoundingCarriesIntoTheHour) {
  const TimeRow rows[] = {
      {10, 20, 35, 0, 0, "10:20"},  // 35 seconds or less: unchanged
      {10, 20, 36, 0, 0, "10:21"},
      {10, 20, 36, 0, 2, "10:20:36"},  // the seconds formats never round
      {10, 59, 40, 0, 0, "11:00"},  // carried into the hour, not 10:60
      {10, 59, 40, 1, 4, "1100"},
      {11, 59, 40, 0, 1, "12:00 pm"},  // the suffix follows the carried hour
      {12, 59, 40, 0, 1, "01:00 pm"},
      {23, 59, 40, 0, 1, "12:00 am"},  // past midnight
      {23, 59, 40, 0, 0, "12:00"},
      {23, 59, 40, 1, 4, "0000"},
      {23, 59, 40, 1, 0, "00:00"},
      {23, 59, 40, 0, 3, "11:59:40 pm"},
      {23, 59, 40, 1, 5, "235940"},
      {0, 59, 36, 0, 1, "01:00 am"},
  };
  for (const TimeRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute) + ":" + std::to_string(row.second) +
                 " format " + std::to_string(row.format) + (row.clock24 ? " 24h" : " 12h"));
    DateTime t = MakeDateTime(1996, 1, 5, row.hour, row.minute, row.second, row.clock24);
    EXPECT_STREQ(t.FormatTime(row.format).Text(), row.text);
  }
}

// FormatTime rounds only the text it returns and leaves the value alone. At 23:59:40 it shows
// midnight, yet the date asked for afterwards is still 31 December.
TEST_F(DateTimeFormatTest, FormatDateNeverRounds) {
  DateTime t = MakeDateTime(1996, 12, 31, 23, 59, 40);
  EXPECT_STREQ(t.FormatTime(0).Text(), "12:00");
  EXPECT_STREQ(t.FormatDate(4).Text(), "19961231");
}

// FormatDateFor takes the time format as well, since that decides whether the minute is rounded:
// 0, 1 and 4 round, 2, 3 and 5 do not. The number is brought into range first, so -2 rounds like 0
// and 9 does not, like 5.
TEST_F(DateTimeFormatTest, DateForATimeTextFollowsItsRoundedMinute) {
  struct Row {
    int year, month, day, hour, minute, second;
    std::int16_t dateFormat, timeFormat;
    const char* date;
  };
  const Row rows[] = {
      {1999, 12, 31, 23, 59, 48, 0, 0, "01-01-2000"},  // 12:00 names the new year
      {1999, 12, 31, 23, 59, 48, 0, 1, "01-01-2000"},
      {1999, 12, 31, 23, 59, 48, 4, 4, "20000101"},
      {1999, 12, 31, 23, 59, 48, 0, 2, "12-31-1999"},  // the seconds formats never round
      {1999, 12, 31, 23, 59, 48, 0, 3, "12-31-1999"},
      {1999, 12, 31, 23, 59, 48, 0, 5, "12-31-1999"},
      {1999, 12, 31, 23, 59, 35, 0, 0, "12-31-1999"},  // 35 s does not round
      {1999, 12, 31, 23, 58, 48, 0, 0, "12-31-1999"},  // rounded, but not past midnight
      {1996, 2, 28, 23, 59, 40, 6, 0, "February 29, 1996"},  // into a leap day
      {1996, 2, 29, 23, 59, 40, 8, 0, "01-Mar-1996"},
      {1996, 1, 4, 23, 59, 40, 10, 0, "Friday January 5, 1996"},  // the day name follows too
      {1999, 12, 31, 23, 59, 48, 0, -2, "01-01-2000"},  // below 0 is format 0
      {1999, 12, 31, 23, 59, 48, 0, 9, "12-31-1999"},  // above 5 is format 5
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" + std::to_string(r.second) +
                 " date format " + std::to_string(r.dateFormat) + " time format " + std::to_string(r.timeFormat));
    DateTime t = MakeDateTime(r.year, r.month, r.day, r.hour, r.minute, r.second);
    EXPECT_STREQ(t.FormatDateFor(r.dateFormat, r.timeFormat).Text(), r.date);
  }
}

TEST_F(DateTimeFormatTest, ClockSettingTextIsDateFormat5ThenTimeFormat4On24Hours) {
  DateTime pc(0);  // the PC's time: 5 January 1996, 14:07:40
  pc.SetClock24();
  // Time format 4 would round second 40 up and give 1408. Clearing the second keeps the minute at
  // 07, but the formats read the value, so ComputeValue must follow the change to the field.
  pc.second = 0;
  pc.ComputeValue();
  // Six digits of date and four of time make ten, with no separators: 960105 followed by 1407.
  DynString text = pc.FormatDate(5);
  text.Append(pc.FormatTime(4));
  EXPECT_STREQ(text.Text(), "9601051407");

  // Year, month, day and minute all have a single digit here, so a lost leading zero would shorten
  // the text.
  DateTime evening = MakeDateTime(2001, 9, 8, 21, 5, 0);
  evening.SetClock24();
  EXPECT_EQ(std::string(evening.FormatDate(5).Text()) + evening.FormatTime(4).Text(), "0109082105");
}

}  // namespace
