/*
 * Places a reader's clock against two moments, the PC's time and the last known setting, and words
 * the result as a warning. ClockDriftMinutes parses both texts with Fields, reads one as local
 * time and the other as UTC, and compares them in seconds. ClockDriftWarning takes that result and
 * is silent when it is small or missing.
 */
#include "store/ClockDrift.h"

#include <cmath>
#include <cstdio>

namespace store {

namespace {

// YYYY-MM-DDTHH:MM:SS (and a trailing Z or not) into its fields.
bool Fields(const std::string& text, std::tm& out) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char t = 0;
  // All seven conversions must succeed. Whatever follows the seconds is not looked at, so a
  // trailing Z passes.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &t, &hour, &minute, &second) != 7)
    return false;
  if ((t != 'T' && t != ' ') || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  out = std::tm{};
  out.tm_year = year - 1900;
  out.tm_mon = month - 1;
  out.tm_mday = day;
  out.tm_hour = hour;
  out.tm_min = minute;
  out.tm_sec = second;
  return true;
}

constexpr std::time_t kMinute = 60;

// Rounds to the nearest minute: 89 seconds give 1, 90 give 2.
std::int64_t Minutes(std::time_t seconds) { return std::llround(static_cast<double>(seconds) / kMinute); }

}  // namespace

std::optional<std::int64_t> ClockDriftMinutes(const std::string& readerClock,
                                              const std::optional<std::string>& lastSetUtc, std::time_t now) {
  std::tm local{};
  if (!Fields(readerClock, local)) return std::nullopt;
  // -1 lets mktime work out whether daylight saving applies on that date; the 0 left by Fields
  // would put summer times an hour off.
  local.tm_isdst = -1;
  const std::time_t clock = std::mktime(&local);
  if (clock == static_cast<std::time_t>(-1)) return std::nullopt;
  if (clock > now + kMinute) return Minutes(clock - now);
  if (!lastSetUtc) return std::nullopt;
  std::tm utc{};
  if (!Fields(*lastSetUtc, utc)) return std::nullopt;
  std::time_t set = timegm(&utc);
  // The minute the reader was given: the next one past 35 seconds.
  set = set - set % kMinute + (set % kMinute > 35 ? kMinute : 0);
  if (set - clock > kMinute) return -Minutes(set - clock);
  return std::int64_t{0};
}

std::optional<std::string> ClockDriftWarning(std::int64_t readerId, const std::optional<std::int64_t>& drift, bool set) {
  if (!drift || (*drift >= -2 && *drift <= 2)) return std::nullopt;
  const std::int64_t minutes = *drift < 0 ? -*drift : *drift;
  return "reader " + std::to_string(readerId) + "'s clock was " + std::to_string(minutes) + " minutes " +
         (*drift < 0 ? "slow" : "fast") + (set ? "; it has been set" : "; it was not set");
}

}  // namespace store
