/*
 * Turns the control's date and time texts into a ControlMoment, and a moment back into ISO 8601 or
 * the control's own formats. DateOf picks a layout by format number and reads it with small
 * helpers that return nullopt instead of reading past the text, and its numbers pass through
 * Checked before a moment is made. MomentOf adds the time of day to what DateOf found. TextsIn
 * goes the other way through DateTime. Nothing is shared between calls, and a text that does not
 * fit its layout yields nullopt, not a partial moment.
 */
#include "cli/exchange/ControlTimestamps.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "datetime/DateTime.h"

namespace cli {

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

// Exactly `width` decimal digits at `at`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
  // Tested before any character is read, so DateOf may ask for digits before it has compared the
  // text's length.
  if (at + width > text.size()) return std::nullopt;
  int n = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// One or more decimal digits at `at`; `at` moves past them.
std::optional<int> Number(std::string_view text, std::size_t& at) {
  // Stops after four digits, which keeps `n` at 9999 or less. A fifth digit stays unread and fails
  // the caller's test for ", ".
  const std::size_t start = at;
  int n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 4) n = n * 10 + (text[at++] - '0');
  if (at == start) return std::nullopt;
  return n;
}

// The pivot is 95: 94 becomes 2094 and 95 becomes 1995.
int ExpandYear(int yy) { return yy < 95 ? 2000 + yy : 1900 + yy; }

// "January" (full) or "Jan" (short) at `at`; `at` moves past it.
std::optional<int> MonthName(std::string_view text, std::size_t& at, bool full) {
  // The short form compares only the first three letters, so 'January' read as short stops after
  // 'Jan' and the caller then fails on the 'u'. Case matters. `at` must not lie beyond the end of
  // the text, or substr throws.
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    const std::string_view name = full ? std::string_view(kMonths[m]) : std::string_view(kMonths[m], 3);
    if (text.substr(at, name.size()) == name) {
      at += name.size();
      return static_cast<int>(m) + 1;
    }
  }
  return std::nullopt;
}

// A range check only: the day is not compared with the length of its month. The time fields stay
// at zero.
std::optional<ControlMoment> Checked(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  ControlMoment m;
  m.year = year;
  m.month = month;
  m.day = day;
  return m;
}

std::string Format(const char* pattern, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

std::string ControlMoment::IsoDate() const { return Format("%04d-%02d-%02d", year, month, day); }
std::string ControlMoment::IsoTime() const { return Format("%02d:%02d:%02d", hour, minute, second); }
std::string ControlMoment::IsoTimestamp() const { return IsoDate() + "T" + IsoTime(); }

std::optional<ControlMoment> DateOf(std::string_view t, int format) {
  auto two = [&](std::size_t at) { return Digits(t, at, 2); };
  switch (format) {
    case 0:
    case 1:
    case 2:
    case 3: {
      const bool fourDigitYear = format == 0 || format == 2;
      // The length is tested first, which makes reading t[2] and t[5] valid.
      if (t.size() != (fourDigitYear ? 10u : 8u) || t[2] != '-' || t[5] != '-') return std::nullopt;
      const auto a = two(0), b = two(3);
      const auto y = fourDigitYear ? Digits(t, 6, 4) : two(6);
      if (!a || !b || !y) return std::nullopt;
      const int year = fourDigitYear ? *y : ExpandYear(*y);
      // Formats 0 and 1 put the month first, 2 and 3 the day: '06-02-2025' is June 2 in format 0
      // and February 6 in format 2.
      return format <= 1 ? Checked(year, *a, *b) : Checked(year, *b, *a);
    }
    case 4: {
      const auto y = Digits(t, 0, 4), m = two(4), d = two(6);
      if (t.size() != 8 || !y || !m || !d) return std::nullopt;
      return Checked(*y, *m, *d);
    }
    case 5: {
      const auto y = two(0), m = two(2), d = two(4);
      if (t.size() != 6 || !y || !m || !d) return std::nullopt;
      return Checked(ExpandYear(*y), *m, *d);
    }
    case 6:
    case 7: {
      // "January 5, 1996" / "Jan 5, 1996"
      std::size_t at = 0;
      const auto m = MonthName(t, at, format == 6);
      if (!m || at >= t.size() || t[at++] != ' ') return std::nullopt;
      const auto d = Number(t, at);
      if (!d || t.substr(at, 2) != ", ") return std::nullopt;
      at += 2;
      const auto y = Digits(t, at, 4);
      // The year has to end the text, so anything trailing is refused.
      if (!y || at + 4 != t.size()) return std::nullopt;
      return Checked(*y, *m, *d);
    }
    case 8: {
      // "05-Jan-1996"
      const auto d = two(0);
      std::size_t at = 3;
      // With 11 characters assured, the month fills 3 to 5, the dash is at 6 and the year runs
      // from 7 to the end.
      if (t.size() != 11 || !d || t[2] != '-') return std::nullopt;
      const auto m = MonthName(t, at, false);
      if (!m || t[at] != '-') return std::nullopt;
      const auto y = Digits(t, at + 1, 4);
      if (!y) return std::nullopt;
      return Checked(*y, *m, *d);
    }
    default: return std::nullopt;
  }
}

std::optional<ControlMoment> MomentOf(std::string_view date, int dateFormat, std::string_view time, int timeFormat) {
  if (timeFormat != 3) return std::nullopt;
  std::optional<ControlMoment> m = DateOf(date, dateFormat);
  // "hh:mm:ss am" on the 12-hour clock: 12 am is midnight, 12 pm noon.
  if (!m || time.size() != 11 || time[2] != ':' || time[5] != ':' || time[8] != ' ') return std::nullopt;
  const auto h = Digits(time, 0, 2), min = Digits(time, 3, 2), s = Digits(time, 6, 2);
  const std::string_view half = time.substr(9);
  if (!h || !min || !s || *h < 1 || *h > 12 || *min > 59 || *s > 59 || (half != "am" && half != "pm"))
    return std::nullopt;
  // The remainder turns 12 into 0 before the half day is added: 12 am gives 0, 12 pm gives 12 and
  // 01 pm gives 13.
  m->hour = (*h % 12) + (half == "pm" ? 12 : 0);
  m->minute = *min;
  m->second = *s;
  return m;
}

ControlTexts TextsIn(const ControlMoment& moment, int dateFormat, int timeFormat) {
  DateTime when;
  when.year = static_cast<std::uint16_t>(moment.year);
  when.month = static_cast<std::uint16_t>(moment.month);
  when.day = static_cast<std::uint16_t>(moment.day);
  when.hour = static_cast<std::uint16_t>(moment.hour);
  when.minute = static_cast<std::uint16_t>(moment.minute);
  when.second = static_cast<std::uint16_t>(moment.second);
  when.ComputeValue();
  const auto date = static_cast<std::int16_t>(dateFormat);
  const auto time = static_cast<std::int16_t>(timeFormat);
  // The date is asked for with the time format as well, because a time without seconds is rounded:
  // late in 23:59 it can become midnight, and the date must then be the next day's.
  return {when.FormatDateFor(date, time).Text(), when.FormatTime(time).Text()};
}

}  // namespace cli
