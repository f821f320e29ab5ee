/*
 * Reads a user's time text from left to right with one cursor and gives it back as a fixed-width
 * local timestamp, or nothing at the first part that does not fit. Each field is checked for range
 * as soon as it is read, since later steps rely on it. Text without a zone is only reformatted;
 * text with one is counted in seconds since 1970 in UTC and passed through the system's local time
 * rules.
 */
#include "store/TimestampBound.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

namespace store {

const char kTimestampForms[] =
    "2025-06-02, 2025-06-02T08:30, 2025-06-02 08:30:15, optionally ending in Z or +02:00 (without a zone: this "
    "machine's local time)";

namespace {

struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  bool AtEnd() const { return at == text.size(); }
  // Exactly `digits` decimal digits.
  std::optional<int> Number(int digits) {
    if (text.size() - at < static_cast<std::size_t>(digits)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text[at + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // The cursor moves only once all digits are read, so a failed read leaves it where it was.
    at += static_cast<std::size_t>(digits);
    return value;
  }
  bool Take(char c) {
    if (AtEnd() || text[at] != c) return false;
    ++at;
    return true;
  }
};

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(int year, int month, int day) {
  // The year is counted from March, so that a leap day falls at its end: January 1970 belongs to
  // 1969.
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so a negative year is shifted first: January of year 0 gives y
  // = -1 and era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the era is 4 and the day of era 135080: 584388 + 135080 - 719468 = 0.
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

std::string Shown(int year, int month, int day, int hour, int minute, int second) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return out;
}

}  // namespace

std::optional<std::string> TimestampBound(std::string_view text) {
  constexpr std::nullopt_t refused = std::nullopt;
  Cursor c{text};
  const std::optional<int> year = c.Number(4);
  if (!year || !c.Take('-')) return refused;
  const std::optional<int> month = c.Number(2);
  if (!month || *month < 1 || *month > 12 || !c.Take('-')) return refused;
  const std::optional<int> day = c.Number(2);
  if (!day || *day < 1 || *day > DaysInMonth(*year, *month)) return refused;
  // A zone can follow only a time, so a bare date is never converted.
  if (c.AtEnd()) return Shown(*year, *month, *day, 0, 0, 0);

  if (!c.Take('T') && !c.Take(' ')) return refused;
  const std::optional<int> hour = c.Number(2);
  if (!hour || *hour > 23 || !c.Take(':')) return refused;
  const std::optional<int> minute = c.Number(2);
  if (!minute || *minute > 59) return refused;
  int second = 0;
  if (c.Take(':')) {
    const std::optional<int> s = c.Number(2);
    if (!s || *s > 59) return refused;
    second = *s;
  }
  if (c.AtEnd()) return Shown(*year, *month, *day, *hour, *minute, second);

  // A zone: the moment in UTC, then in this machine's local time.
  int offsetMinutes = 0;
  if (!c.Take('Z')) {
    const bool ahead = c.Take('+');
    if (!ahead && !c.Take('-')) return refused;
    const std::optional<int> hours = c.Number(2);
    if (!hours || *hours > 23) return refused;
    int minutes = 0;
    if (!c.AtEnd()) {
      const bool colon = c.Take(':');
      const std::optional<int> m = c.Number(2);
      if (!m || *m > 59) return refused;
      if (!colon && !c.AtEnd()) return refused;
      minutes = *m;
    }
    // The sign covers the minutes too: -02:30 is -150.
    offsetMinutes = (ahead ? 1 : -1) * (*hours * 60 + minutes);
  }
  if (!c.AtEnd()) return refused;
  // Local time ahead of UTC is later, so the offset is subtracted: 08:30+02:00 is 06:30 UTC.
  const std::int64_t utc = DaysFromEpoch(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + second -
                           static_cast<std::int64_t>(offsetMinutes) * 60;
  const std::time_t moment = static_cast<std::time_t>(utc);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return refused;
  return Shown(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace store
