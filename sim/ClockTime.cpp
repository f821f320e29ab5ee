#include "sim/ClockTime.h"

#include <cstdio>

namespace sim {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a civil date (Gregorian calendar, any era).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Reads exactly `count` decimal digits at `pos`.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

// The reader keeps two-digit years: 95-99 are 1995-1999, 00-94 are 2000-2094.
int ExpandYear(int yy) { return yy < 95 ? 2000 + yy : 1900 + yy; }

}  // namespace

std::optional<ClockTime> ClockTime::Parse(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  ClockTime t;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (!ReadDigits(text, 0, 4, t.year) || !ReadDigits(text, 5, 2, t.month) || !ReadDigits(text, 8, 2, t.day) ||
      !ReadDigits(text, 11, 2, t.hour) || !ReadDigits(text, 14, 2, t.minute) ||
      !ReadDigits(text, 17, 2, t.second))
    return std::nullopt;
  if (!t.IsValid()) return std::nullopt;
  return t;
}

std::optional<ClockTime> ClockTime::ParseReaderText(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  std::array<std::uint8_t, 5> bytes{};
  for (std::size_t i = 0; i < 5; ++i) {
    int v = 0;
    if (!ReadDigits(text, i * 2, 2, v)) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(v);
  }
  return FromReaderBytes(bytes);
}

std::optional<ClockTime> ClockTime::FromReaderBytes(const std::array<std::uint8_t, 5>& bytes) {
  if (bytes[0] > 99) return std::nullopt;
  ClockTime t;
  t.year = ExpandYear(bytes[0]);
  t.month = bytes[1];
  t.day = bytes[2];
  t.hour = bytes[3];
  t.minute = bytes[4];
  t.second = 0;
  if (!t.IsValid()) return std::nullopt;
  return t;
}

std::array<std::uint8_t, 5> ClockTime::ToReaderBytes() const {
  return {static_cast<std::uint8_t>(((year % 100) + 100) % 100), static_cast<std::uint8_t>(month),
          static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
}

std::int64_t ClockTime::ToSeconds() const {
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

ClockTime ClockTime::FromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  ClockTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

bool ClockTime::IsValid() const {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::string ClockTime::Format() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

}  // namespace sim
