#include "platform/loop/LocalTime.h"

#include "platform/loop/EventLoop.h"

namespace platform {
namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

// Days from 1 March of year 0 style civil arithmetic (Howard Hinnant's
// days_from_civil), shifted so that 1 January 1980 is day 0.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - 3652;  // 3652 days from 1970 to 1980
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468 + 3652;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::int64_t LocalTimeToMicros(const LocalTime& when) {
  // Months out of range carry into the year before the day count is taken.
  std::int64_t months = static_cast<std::int64_t>(when.year) * 12 + (when.month - 1);
  const std::int64_t year = FloorDiv(months, 12);
  const int month = static_cast<int>(months - year * 12) + 1;
  const std::int64_t days = DaysFromCivil(year, month, 1) + (when.day - 1);
  const std::int64_t ms =
      ((static_cast<std::int64_t>(when.hour) * 60 + when.minute) * 60 + when.second) * 1000 + when.millisecond;
  return days * kMicrosPerDay + ms * 1000;
}

LocalTime LocalTimeFromMicros(std::int64_t micros) {
  const std::int64_t days = FloorDiv(micros, kMicrosPerDay);
  std::int64_t ms = (micros - days * kMicrosPerDay) / 1000;
  LocalTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  t.second = static_cast<int>(ms % 60);
  ms /= 60;
  t.minute = static_cast<int>(ms % 60);
  t.hour = static_cast<int>(ms / 60);
  return t;
}

LocalTime LocalNow() { return EventLoop::Current().LocalNow(); }

std::uint32_t TickCount() {
  // The PC's timer chip runs at 1,193,180 Hz and ticks every 65,536 counts:
  // about 18.2 ticks a second; the count goes back to 0 when it reaches
  // 1,573,040 (0x1800B0) at midnight.
  const LocalTime now = LocalNow();
  const std::int64_t ms =
      ((static_cast<std::int64_t>(now.hour) * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond;
  const std::int64_t ticks = ms * 1'193'180 / (65'536LL * 1000);
  return static_cast<std::uint32_t>(ticks < 1'573'040 ? ticks : 1'573'039);
}

void Pause(unsigned milliseconds) { EventLoop::Current().Sleep(static_cast<Micros>(milliseconds) * kMillisecond); }

}  // namespace platform
