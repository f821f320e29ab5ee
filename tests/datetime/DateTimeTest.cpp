// The date-and-time value: building it from fields, the PC clock and the
// reader's clock text, taking it apart, and advancing it.
#include "datetime/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/datetime/DateTimeTestSupport.h"

namespace {

namespace chr = std::chrono;

// Day number 0 is 31 December 1979.
constexpr chr::sys_days kDayZero = chr::sys_days{chr::year{1979} / chr::December / 31};

// Checks the two forms a DateTime keeps: calendar fields, and a value that counts days from 31
// December 1979 with the time of day as a fraction. Fields are turned into a value and taken apart
// again by Decompose, then compared with the start or with the std::chrono calendar. After the
// value is changed, by AddTicks, AddTime or assignment, the fields are stale until Decompose runs,
// so the tests call it before looking at them.
struct Fields {
  int year, month, day, hour, minute, second;
};

// Looks at the fields only, never at the value. These checks do not stop at the first mismatch, so
// one call reports each field that is wrong.
void ExpectFields(const DateTime& t, const Fields& f) {
  EXPECT_EQ(t.year, f.year);
  EXPECT_EQ(t.month, f.month);
  EXPECT_EQ(t.day, f.day);
  EXPECT_EQ(t.hour, f.hour);
  EXPECT_EQ(t.minute, f.minute);
  EXPECT_EQ(t.second, f.second);
}

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    SetPcClock({1996, 1, 5, 14, 7, 40});
  }
  // The clock belongs to the event loop and not to the fixture, so it is put back after each test.
  void TearDown() override { platform::EventLoop::Current().UseRealClock(); }

  // Also called within a test, to move the PC clock before a DateTime reads it.
  static void SetPcClock(const platform::LocalTime& when) { platform::EventLoop::Current().UseVirtualClock(when); }
};

TEST_F(DateTimeTest, CreationTakesThePcClock) {
  const DateTime t(0);
  EXPECT_EQ(t.clock24, 0);
  ExpectFields(t, {1996, 1, 5, 14, 7, 40});
  // 5 January 1996 is day 5849, and 14:07:40 is second 50860 of 86400.
  EXPECT_DOUBLE_EQ(t.value, 5849.0 + (14 * 3600 + 7 * 60 + 40) / 86400.0);
  EXPECT_EQ(DateTime(1).clock24, 1);
}

// Only the last two digits of the PC's year survive: 95 to 99 become 1995 to 1999, and 00 to 94
// become 2000 to 2094. That is why 2095 comes back as 1995.
TEST_F(DateTimeTest, SetNowReducesThePcYearToTwoDigits) {
  struct Row {
    int pcYear;
    int year;
  };
  const Row rows[] = {{1995, 1995}, {1999, 1999}, {2000, 2000}, {2024, 2024}, {2094, 2094},
                      {2095, 1995},  // the two-digit rule puts 95 back a century
                      {2099, 1999}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pcYear);
    SetPcClock({row.pcYear, 3, 1, 0, 0, 0});
    DateTime t(0);
    // The clock stands at second 0, so a 7 still there afterwards would show that SetNow had not
    // written the field.
    t.second = 7;
    t.SetNow();
    ExpectFields(t, {row.year, 3, 1, 0, 0, 0});
  }
}

// The text is five pairs of digits: year, month, day, hour, minute. It has no seconds, so the
// second must become 0 although the new object took 40 from the PC clock.
TEST_F(DateTimeTest, SetFromReaderText) {
  struct Row {
    const char* text;
    Fields fields;
    const char* dayName;
  };
  const Row rows[] = {
      {"9601051430", {1996, 1, 5, 14, 30, 0}, "Friday"},
      {"9406151200", {2094, 6, 15, 12, 0, 0}, "Tuesday"},  // 94 is 2094
      {"9501010000", {1995, 1, 1, 0, 0, 0}, "Sunday"},
      {"0002290809", {2000, 2, 29, 8, 9, 0}, "Tuesday"},  // 08 and 09 are decimal
      {"9912312359", {1999, 12, 31, 23, 59, 0}, "Friday"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DateTime t(0);
    t.SetFromReaderText(DynString(row.text));
    ExpectFields(t, row.fields);
    EXPECT_STREQ(t.DayName().Text(), row.dayName);
    // Decomposing a copy rebuilds the fields from the value alone, which shows that
    // SetFromReaderText set both forms alike.
    DateTime copy = t;
    copy.Decompose();
    ExpectFields(copy, row.fields);
  }
}

// 1980 is a leap year, so its last day is 366 and 1 January 1981 is 367. From 5 January to 29
// February 1996 is 55 days: 5849 + 55 = 5904.
TEST_F(DateTimeTest, DayNumbers) {
  struct Row {
    int year, month, day;
    double dayNumber;
  };
  const Row rows[] = {
      {1980, 1, 1, 1},     {1980, 12, 31, 366}, {1981, 1, 1, 367},  {1996, 1, 5, 5849},
      {1996, 2, 29, 5904}, {1996, 3, 1, 5905},  {1997, 1, 2, 6212}, {2000, 1, 1, 7306},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.year) + "-" + std::to_string(row.month) + "-" + std::to_string(row.day));
    const DateTime t = MakeDateTime(row.year, row.month, row.day);
    // Exact comparison works because midnight leaves no fraction, and a double holds whole numbers
    // of this size exactly.
    EXPECT_EQ(t.value, row.dayNumber);
  }
}

// Weekday names in the order std::chrono numbers them (Sunday is 0).
const char* const kChronoDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Walks 43830 days with std::chrono as the independent calendar. The loop gives up after ten
// failures, so a broken conversion does not flood the log.
TEST_F(DateTimeTest, EveryDateFrom1980To2099ComesBackAndMatchesTheCivilCalendar) {
  const chr::sys_days first = chr::sys_days{chr::year{1980} / chr::January / 1};
  const chr::sys_days last = chr::sys_days{chr::year{2099} / chr::December / 31};
  int failures = 0;
  for (chr::sys_days d = first; d <= last && failures < 10; d += chr::days{1}) {
    const chr::year_month_day ymd{d};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // A different time of day for every date, so times are crossed with dates.
    const int s = static_cast<int>((d - first).count() * 7919 % 86400);
    // The second date gets s = 7919, which is 02:11:59.
    DateTime t = MakeDateTime(y, m, dd, s / 3600, s / 60 % 60, s % 60);
    const double expectedDay = static_cast<double>((d - kDayZero).count());
    const std::string weekday = kChronoDayNames[chr::weekday{d}.c_encoding()];
    // Overwrites the fields with what the value yields; without this call the comparison would
    // only see the numbers just put in.
    t.Decompose();
    // The whole part of the value must be the day number, so a time late in the day must not push
    // it to the next one.
    const bool ok = std::floor(t.value) == expectedDay && t.year == y && t.month == m && t.day == dd &&
                    t.hour == s / 3600 && t.minute == s / 60 % 60 && t.second == s % 60 &&
                    weekday == t.DayName().Text();
    if (!ok) {
      ++failures;
      ADD_FAILURE() << y << "-" << m << "-" << dd << " " << s << "s: value " << t.value << " (want day "
                    << expectedDay << "), back " << t.year << "-" << t.month << "-" << t.day << " " << t.hour
                    << ":" << t.minute << ":" << t.second << " " << t.DayName().Text() << " (want " << weekday
                    << ")";
    }
  }
}

TEST_F(DateTimeTest, EverySecondOfADayComesBack) {
  // On the first day and on the last of the range, where the day number is
  // largest and the fraction has the fewest bits left.
  const Fields days[] = {{1980, 1, 1, 0, 0, 0}, {2099, 12, 31, 0, 0, 0}};
  for (const Fields& day : days) {
    int failures = 0;
    // Runs through all 86400 seconds; 3661, for example, is split into 01:01:01.
    for (int s = 0; s < 86400 && failures < 10; ++s) {
      DateTime t = MakeDateTime(day.year, day.month, day.day, s / 3600, s / 60 % 60, s % 60);
      t.Decompose();
      if (t.year != day.year || t.month != day.month || t.day != day.day || t.hour != s / 3600 ||
          t.minute != s / 60 % 60 || t.second != s % 60) {
        ++failures;
        ADD_FAILURE() << day.year << " second " << s << " came back as " << t.year << "-" << t.month << "-"
                      << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
      }
    }
  }
}

TEST_F(DateTimeTest, ComputeValueTakesTheFieldsAsTheyAre) {
  // A year before 1980 gives 0.0, which shows as 1 January 1980, midnight.
  DateTime early = MakeDateTime(1979, 12, 31, 23, 59, 59);
  // The time is dropped along with the date: 23:59:59 leaves no fraction behind.
  EXPECT_EQ(early.value, 0.0);
  early.Decompose();
  ExpectFields(early, {1980, 1, 1, 0, 0, 0});

  // Month 0 counts like January; day 0 is the day before the first.
  EXPECT_EQ(MakeDateTime(1996, 0, 5).value, MakeDateTime(1996, 1, 5).value);
  // March 1996 begins at day 5905, so day 0 of it is 5904, the leap day.
  DateTime dayZero = MakeDateTime(1996, 3, 0);
  dayZero.Decompose();
  ExpectFields(dayZero, {1996, 2, 29, 0, 0, 0});

  // Month 13 runs on into the next year.
  DateTime thirteen = MakeDateTime(1995, 13, 1);
  thirteen.Decompose();
  ExpectFields(thirteen, {1996, 1, 1, 0, 0, 0});
}

// Nothing exact is expected of such texts, only a finite value that is not negative and formats
// that still return. The empty and one-digit texts also cover reading where there are too few
// characters.
TEST_F(DateTimeTest, NonsenseFieldsFromADamagedClockTextStayInBounds) {
  // Two digits read as a month can be up to 99; a sign makes a field wrap.
  const char* texts[] = {"9699999999", "96-1-1-1-1", "", "9", "ZZZZZZZZZZ"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    DateTime t(0);
    t.SetFromReaderText(DynString(text));
    EXPECT_TRUE(std::isfinite(t.value));
    EXPECT_GE(t.value, 0.0);
    const DynString shown = t.FormatDate(10);
    EXPECT_FALSE(shown.IsEmpty());
    t.FormatTime(3);
    // Checked after the formats have run: by then a month of 99 from the text must have given way
    // to one from 1 to 12, the range in which a month name exists.
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
  }
}

TEST_F(DateTimeTest, DecomposeRoundsToTheNearestSecond) {
  DateTime t(0);
  // 36000 seconds are 10:00:00, so .4 falls back to that second and .6 goes on to the next.
  t.value = 5849.0 + 36000.4 / 86400.0;
  t.Decompose();
  ExpectFields(t, {1996, 1, 5, 10, 0, 0});
  t.value = 5849.0 + 36000.6 / 86400.0;
  t.Decompose();
  ExpectFields(t, {1996, 1, 5, 10, 0, 1});
  // A hair below the next whole day is that day's midnight.
  t.value = 5849.0 + 86399.7 / 86400.0;
  t.Decompose();
  ExpectFields(t, {1996, 1, 6, 0, 0, 0});
  // Day 366 is 31 December 1980. The .9 rounds up to 86400 seconds, a full day, so the carry has
  // to reach day, month and year.
  t.value = 366.0 + 86399.9 / 86400.0;  // across the end of a leap year
  t.Decompose();
  ExpectFields(t, {1981, 1, 1, 0, 0, 0});
}

// Covers a negative value, values around and far above 65535, and one that is not a number. Only
// limits are checked: whatever Decompose makes of them, the year, hour and day name must stay
// usable.
TEST_F(DateTimeTest, DecomposeOfValuesOutsideTheDayRange) {
  DateTime t(0);
  const double values[] = {-1.5, 65535.99, 70000.25, 1e300, std::nan("")};
  for (double v : values) {
    SCOPED_TRACE(v);
    t.value = v;
    t.Decompose();
    EXPECT_GE(t.year, 1980);
    EXPECT_LE(t.hour, 23);
    EXPECT_FALSE(t.DayName().IsEmpty());
  }
  t.value = 0.0;
  t.Decompose();
  ExpectFields(t, {1980, 1, 1, 0, 0, 0});  // day number 0 shows as 1 January 1980
  // The name follows the day number, and day 0, 31 December 1979, was a Monday; day 1 is the
  // Tuesday.
  EXPECT_STREQ(t.DayName().Text(), "Monday");
}

TEST_F(DateTimeTest, AddTicks) {
  DateTime t = MakeDateTime(1996, 1, 5, 23, 30, 0);
  t.AddTicks(225);  // 225 × 16 s = one hour
  t.Decompose();
  ExpectFields(t, {1996, 1, 6, 0, 30, 0});

  DateTime far = MakeDateTime(1996, 1, 5);
  const double before = far.value;
  // The largest signed 16-bit count: 32767 x 16 = 524272 seconds, a product that no longer fits in
  // 16 bits.
  far.AddTicks(32767);
  // The sum is a fraction of a day held in a double, so the difference is compared with a small
  // tolerance, far below one second.
  EXPECT_NEAR((far.value - before) * 86400.0, 524272.0, 1e-5);
  far.Decompose();
  ExpectFields(far, {1996, 1, 11, 1, 37, 52});  // 6 days 1:37:52 later

  DateTime none = MakeDateTime(1996, 1, 5, 1, 2, 3);
  none.AddTicks(0);
  none.Decompose();
  ExpectFields(none, {1996, 1, 5, 1, 2, 3});
}

// The calls build on each other, since AddTime adds to the value left by the one before. Decompose
// in between only refreshes the fields for the check.
TEST_F(DateTimeTest, AddTime) {
  DateTime t = MakeDateTime(1996, 2, 28, 10, 0, 0);
  t.AddTime(1, 30, 15);
  t.Decompose();
  ExpectFields(t, {1996, 2, 28, 11, 30, 15});
  t.AddTime(24, 0, 0);
  t.Decompose();
  ExpectFields(t, {1996, 2, 29, 11, 30, 15});
  // 65535 seconds are 18:12:15, which takes 11:30:15 past midnight to 05:42:30.
  t.AddTime(0, 0, 65535);
  t.Decompose();
  ExpectFields(t, {1996, 3, 1, 5, 42, 30});
  // The sum is 65535 x 3661 = 239923635 seconds, or 2776 days and 21:27:15. Added to 05:42:30 this
  // passes midnight once more, so the date moves on by 2777 days.
  t.AddTime(65535, 65535, 65535);  // formed in 32 bits: no wrap
  t.Decompose();
  ExpectFields(t, {2003, 10, 8, 3, 9, 45});
}

TEST_F(DateTimeTest, MonthAndDayNames) {
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  // Months count from 1 and the array from 0, hence m - 1.
  for (int m = 1; m <= 12; ++m) EXPECT_STREQ(DateTime::MonthName(m).Text(), months[m - 1]);
  EXPECT_STREQ(MakeDateTime(1980, 1, 1).DayName().Text(), "Tuesday");
  // A week from Monday 1 January 1996 on.
  const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  // One second before midnight is the latest time of a day, so a name taken from a rounded-up
  // value would be a day ahead.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(MakeDateTime(1996, 1, 1 + i, 23, 59, 59).DayName().Text(), days[i]);
}

}  // namespace
