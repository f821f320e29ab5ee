/*
 * Converts a date and time between text, the reader's five clock bytes and a count of seconds.
 * Input from text or bytes passes IsValid before it is returned, and the ten-digit text goes
 * through the byte form. The fields are public, and the outgoing conversions do not check them.
 */
#include "sim/ClockTime.h"

#include <cstdio>

#include "platform/loop/EventLoop.h"
#include "platform/loop/LocalTime.h"

namespace sim {
namespace {

// The month must be 1 to 12, since it indexes the table. 2000 is a leap year by the 400 rule, 2100
// is not.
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
  // Written only after the last digit has passed, so a failed read leaves out unchanged.
  out = value;
  return true;
}

// The reader keeps two-digit years: 95-99 are 1995-1999, 00-94 are 2000-2094.
int ExpandYear(int yy) { return yy < 95 ? 2000 + yy : 1900 + yy; }

}  // namespace

std::optional<ClockTime> ClockTime::Parse(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  ClockTime t;
  // The length is tested first, which keeps the fixed positions after it inside the text.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (!ReadDigits(text, 0, 4, t.year) || !ReadDigits(text, 5, 2, t.month) || !ReadDigits(text, 8, 2, t.day) ||
      !ReadDigits(text, 11, 2, t.hour) || !ReadDigits(text, 14, 2, t.minute) || !ReadDigits(text, 17, 2, t.second))
    return std::nullopt;
  // Well-formed text can still name no real day, such as 1995-02-30.
  if (!t.IsValid()) return std::nullopt;
  return t;
}

// "9602291430" splits into 96, 2, 29, 14, 30 and becomes 1996-02-29 14:30:00.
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
  // Without this test a year byte of 100 would expand to 1900 + 100 and pass as 2000.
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

// The second remainder keeps a negative year in 0 to 99: -1 gives 99. Seconds are dropped, and
// only years 1995 to 2094 survive the way back: 1994 is sent as 94 and read as 2094.
std::array<std::uint8_t, 5> ClockTime::ToReaderBytes() const {
  return {static_cast<std::uint8_t>(((year % 100) + 100) % 100), static_cast<std::uint8_t>(month),
          static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
}

std::int64_t ClockTime::ToSeconds() const {
  return platform::LocalTimeToMicros(platform::LocalTime{year, month, day, hour, minute, second, 0}) /
         platform::kSecond;
}

ClockTime ClockTime::FromSeconds(std::int64_t seconds) {
  const platform::LocalTime t = platform::LocalTimeFromMicros(seconds * platform::kSecond);
  return ClockTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// The month is tested before DaysInMonth uses it as an index, so keep this order. The year is not
// limited.
bool ClockTime::IsValid() const {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::string ClockTime::Format() const {
  // Valid four-digit years need 19 characters and the terminator; snprintf cuts anything beyond
  // the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

}  // namespace sim
