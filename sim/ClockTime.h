// A calendar date and time to the second, as the simulated reader needs it:
// record times, the reader's clock and its 5 clock bytes, and the 16-second
// steps that place a record after the clock. No time zone: it is the
// reader's local time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ClockTime {
  int year = 1996;  // four digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // "YYYY-MM-DD HH:MM:SS" (a "T" between date and time is accepted too).
  static std::optional<ClockTime> Parse(std::string_view text);
  // The reader's clock as yymmddhhmm; years below 95 are 20yy, others 19yy.
  static std::optional<ClockTime> ParseReaderText(std::string_view text);
  // The 5 clock bytes: year (two digits), month, day, hour, minute, each
  // holding the number itself. Out-of-range bytes give nothing.
  static std::optional<ClockTime> FromReaderBytes(const std::array<std::uint8_t, 5>& bytes);
  std::array<std::uint8_t, 5> ToReaderBytes() const;

  // Seconds counted from 1 January 1980 (proleptic Gregorian, any sign).
  std::int64_t ToSeconds() const;
  static ClockTime FromSeconds(std::int64_t seconds);

  bool IsValid() const;
  // "YYYY-MM-DD HH:MM:SS"
  std::string Format() const;

  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

}  // namespace sim
