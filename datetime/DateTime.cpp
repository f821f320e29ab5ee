#include "datetime/DateTime.h"

#include <cmath>
#include <cstdint>

#include "platform/loop/LocalTime.h"

namespace {

// Seconds in a day, kept as 64-bit floats: the reciprocal builds values, the
// constant itself takes them apart.
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDayPerSecond = 1.0 / 86400.0;

constexpr std::uint16_t kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

bool IsLeapYear(std::uint32_t year) { return (year - 1980u) % 4u == 0; }

std::uint32_t DaysInYear(std::uint32_t year) { return IsLeapYear(year) ? 366u : 365u; }

std::uint32_t DaysInMonth(std::uint32_t month, std::uint32_t year) {
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthLength[(month - 1) % 12];
}

// Two-digit years: 95-99 are 1995-1999, 00-94 are 2000-2094.
std::uint16_t ExpandYear(std::int32_t twoDigits) {
  return static_cast<std::uint16_t>(twoDigits < 95 ? 2000 + twoDigits : 1900 + twoDigits);
}

// The number text padded on the left with "0" to two characters (0 is "00").
DynString TwoDigits(std::uint32_t number) {
  DynString text(number);
  text.PadLeft("0", 2);
  return text;
}

// The last two digits of a four-digit year.
DynString TwoDigitYear(std::uint32_t year) { return DynString(year).Right(2); }

// The integer part of a value, kept inside what the day arithmetic can hold:
// a value that is negative or not a number counts as 0.
double WholeDays(double value) {
  if (!(value > 0.0)) return 0.0;
  if (value > 4.0e9) return 4.0e9;
  return std::trunc(value);
}

// Formats 0, 1 and 4 show no seconds and round the minute.
bool RoundsTheMinute(std::int16_t format) {
  if (format < 0) format = 0;
  if (format > 5) format = 5;
  return format == 0 || format == 1 || format == 4;
}

}  // namespace

DateTime::DateTime(std::uint16_t clock24Flag) : clock24(clock24Flag) { SetNow(); }

void DateTime::SetNow() {
  const platform::LocalTime now = platform::LocalNow();
  month = static_cast<std::uint16_t>(now.month);
  day = static_cast<std::uint16_t>(now.day);
  year = ExpandYear(now.year % 100);
  hour = static_cast<std::uint16_t>(now.hour);
  minute = static_cast<std::uint16_t>(now.minute);
  second = static_cast<std::uint16_t>(now.second);
  ComputeValue();
}

void DateTime::SetFromReaderText(const DynString& text) {
  year = ExpandYear(text.Mid(1, 2).ToLong());
  month = static_cast<std::uint16_t>(text.Mid(3, 2).ToLong());
  day = static_cast<std::uint16_t>(text.Mid(5, 2).ToLong());
  hour = static_cast<std::uint16_t>(text.Mid(7, 2).ToLong());
  minute = static_cast<std::uint16_t>(text.Mid(9, 2).ToLong());
  second = 0;
  ComputeValue();
}

void DateTime::SetClock24() { clock24 = 1; }

void DateTime::ComputeValue() {
  if (year < 1980) {
    value = 0.0;
    return;
  }
  std::uint32_t days = day;
  std::uint32_t months = month;
  if (months > 12) {
    // Months past December run on into the table again: month 13 adds a
    // whole year of January to December before the months of the year.
    for (std::uint32_t m = 1; m <= months - 12u; ++m) days += kMonthLength[(m - 1) % 12];
    months = 12;
  }
  for (std::uint32_t m = 1; m < months; ++m) days += DaysInMonth(m, year);
  for (std::uint32_t y = 1980; y < year; ++y) days += DaysInYear(y);
  const std::uint32_t seconds = hour * 3600u + minute * 60u + second;
  value = static_cast<double>(days) + static_cast<double>(seconds) * kDayPerSecond;
}

void DateTime::Decompose() {
  const double whole = WholeDays(value);
  // Day numbers are 16-bit.
  std::uint32_t d = static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole));
  const double fraction = (value > 0.0 ? value : 0.0) - whole;
  std::uint32_t s = static_cast<std::uint32_t>(std::lround(fraction * kSecondsPerDay));
  if (s >= 86400) {
    // A value a hair below the next whole day is that day's midnight.
    ++d;
    s = 0;
  }
  std::uint32_t y = 1980;
  while (d > DaysInYear(y)) {
    d -= DaysInYear(y);
    ++y;
  }
  std::uint32_t m = 1;
  while (d > DaysInMonth(m, y)) {
    d -= DaysInMonth(m, y);
    ++m;
  }
  year = static_cast<std::uint16_t>(y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d == 0 ? 1 : d);  // day number 0 shows as 1 January 1980
  hour = static_cast<std::uint16_t>(s / 3600);
  minute = static_cast<std::uint16_t>(s / 60 - hour * 60u);
  second = static_cast<std::uint16_t>(s - hour * 3600u - minute * 60u);
}

void DateTime::AddTime(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds) {
  const std::uint32_t total = hours * 3600u + minutes * 60u + seconds;
  value += static_cast<double>(total) * kDayPerSecond;
}

void DateTime::AddTicks(std::uint16_t n) {
  const std::uint32_t total = 16u * n;  // a reader tick is 16 seconds
  value += static_cast<double>(total) * kDayPerSecond;
}

DynString DateTime::MonthName(std::uint16_t month) {
  if (month < 1 || month > 12) return DynString();
  return DynString(kMonthNames[month - 1]);
}

DynString DateTime::DayName() const {
  const double whole = WholeDays(value);
  const std::int32_t days = static_cast<std::int32_t>(whole > 2.0e9 ? 2.0e9 : whole);
  const std::int32_t index = days % 7;  // day number 1, 1 January 1980, was a Tuesday
  return DynString(kDayNames[index < 0 ? 0 : index]);
}

DynString DateTime::FormatDate(std::int16_t format) {
  Decompose();
  if (format < 0) format = 0;
  if (format > 10) format = 10;
  const DynString monthName = MonthName(month);
  const DynString shortMonth = monthName.Left(3);
  DynString text;
  switch (format) {
    case 0: text.Append(TwoDigits(month)).Append("-").Append(TwoDigits(day)).Append("-").Append(year); break;
    case 1:
      text.Append(TwoDigits(month)).Append("-").Append(TwoDigits(day)).Append("-").Append(TwoDigitYear(year));
      break;
    case 2: text.Append(TwoDigits(day)).Append("-").Append(TwoDigits(month)).Append("-").Append(year); break;
    case 3:
      text.Append(TwoDigits(day)).Append("-").Append(TwoDigits(month)).Append("-").Append(TwoDigitYear(year));
      break;
    case 4: text.Append(year).Append(TwoDigits(month)).Append(TwoDigits(day)); break;
    case 5: text.Append(TwoDigitYear(year)).Append(TwoDigits(month)).Append(TwoDigits(day)); break;
    case 6: text.Append(monthName).Append(" ").Append(day).Append(", ").Append(year); break;
    case 7: text.Append(shortMonth).Append(" ").Append(day).Append(", ").Append(year); break;
    case 8: text.Append(TwoDigits(day)).Append("-").Append(shortMonth).Append("-").Append(year); break;
    case 9:
      text.Append(DayName().Left(3)).Append(" ").Append(shortMonth).Append(" ").Append(day).Append(", ").Append(year);
      break;
    default:
      text.Append(DayName()).Append(" ").Append(monthName).Append(" ").Append(day).Append(", ").Append(year);
      break;
  }
  return text;
}

DynString DateTime::FormatDateFor(std::int16_t dateFormat, std::int16_t timeFormat) {
  Decompose();
  if (!RoundsTheMinute(timeFormat) || second <= 35) return FormatDate(dateFormat);
  // The moment the rounded time text names: the next whole minute.
  DateTime rounded = *this;
  rounded.AddTime(0, 0, static_cast<std::uint16_t>(60 - second));
  return rounded.FormatDate(dateFormat);
}

DynString DateTime::FormatTime(std::int16_t format) {
  Decompose();
  if (format < 0) format = 0;
  if (format > 5) format = 5;
  std::uint32_t h = hour;
  std::uint32_t m = minute;
  const bool withSeconds = !RoundsTheMinute(format);
  if (!withSeconds && second > 35) {
    // Rounded to the nearest minute, carrying into the hour and past
    // midnight (FormatDateFor dates such a text from the next day).
    if (++m == 60) {
      m = 0;
      if (++h == 24) h = 0;
    }
  }
  const char* suffix = "";
  if (clock24 == 0) {
    suffix = (h >= 12) ? " pm" : " am";
    if (h > 12) h -= 12;
    if (h == 0) h = 12;
  }
  DynString text;
  text.Append(TwoDigits(h));
  if (format <= 3) text.Append(":");
  text.Append(TwoDigits(m));
  if (withSeconds) {
    if (format != 5) text.Append(":");
    text.Append(TwoDigits(second));
  }
  if (format == 1 || format == 3) text.Append(suffix);
  return text;
}
