// A date and time held as one number: the day number counted from 1 January
// 1980 (day 1) plus the elapsed fraction of the day. The calendar fields are
// scratch, derived from the value when they are shown.
//
// The calendar is the Gregorian one from 1980 on with every fourth year a
// leap year (right for 1980 to 2099). Two-digit years below 95 are 20yy,
// 95 and above 19yy.
#pragma once

#include <cstdint>

#include "text/DynString.h"

class DateTime {
 public:
  // clock24 := the flag, then SetNow.
  explicit DateTime(std::uint16_t clock24Flag = 0);

  // The fields from the PC's local date and time (its year through the
  // two-digit rule), then ComputeValue.
  void SetNow();
  // The fields from a reader clock text yymmddhhmm (second 0), then ComputeValue.
  void SetFromReaderText(const DynString& text);
  // Times are shown on the 24-hour clock from now on.
  void SetClock24();
  // value from the fields, taken as they are (month 0 counts as January,
  // day 0 is the day before the first); a year before 1980 gives 0.0.
  void ComputeValue();
  // The fields from value.
  void Decompose();
  // value grows by the time given.
  void AddTime(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds);
  // value grows by n reader ticks of 16 seconds each (n 0-32767).
  void AddTicks(std::uint16_t n);

  // "January" .. "December" for 1-12.
  static DynString MonthName(std::uint16_t month);
  // "Monday" .. "Sunday" for the value's day.
  DynString DayName() const;

  // The date text in format 0-10 (below 0 is 0, above 10 is 10):
  // 0 mm-dd-yyyy, 1 mm-dd-yy, 2 dd-mm-yyyy, 3 dd-mm-yy, 4 yyyymmdd, 5 yymmdd,
  // 6 "January 5, 1996", 7 "Jan 5, 1996", 8 "05-Jan-1996",
  // 9 "Fri Jan 5, 1996", 10 "Friday January 5, 1996".
  DynString FormatDate(std::int16_t format);
  // The time text in format 0-5 (below 0 is 0, above 5 is 5): 0 hh:mm,
  // 1 hh:mm am, 2 hh:mm:ss, 3 hh:mm:ss am, 4 hhmm, 5 hhmmss. The formats
  // without seconds round the minute up when the second is above 35, carrying
  // into the hour; FormatDate never rounds (FormatDateFor follows the time).
  DynString FormatTime(std::int16_t format);
  // The date text in dateFormat of the moment the time text in timeFormat
  // names: when that time text rounds the minute up (formats 0, 1 and 4,
  // seconds above 35) the date is that of the rounded moment, so a carry
  // past midnight moves the date with it; otherwise it is FormatDate.
  DynString FormatDateFor(std::int16_t dateFormat, std::int16_t timeFormat);

  double value = 0.0;         // day number + seconds of the day / 86400
  std::uint16_t clock24 = 0;  // 0: 12-hour clock; else 24-hour clock
  std::uint16_t second = 0;
  std::uint16_t minute = 0;
  std::uint16_t hour = 0;
  std::uint16_t day = 0;
  std::uint16_t month = 0;
  std::uint16_t year = 0;
};
