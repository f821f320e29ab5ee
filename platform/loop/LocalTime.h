// A local date and time as the PC's clock gives it.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// Microseconds from 1 January 1980 00:00:00.000 local time to `when`, and
// back (proleptic Gregorian calendar; out-of-range fields carry over).
std::int64_t LocalTimeToMicros(const LocalTime& when);
LocalTime LocalTimeFromMicros(std::int64_t micros);

// The PC's local date and time, from the event loop's clock.
LocalTime LocalNow();
// The time-of-day tick counter: 18.2 ticks a second counted from midnight
// (0 to 1,573,039), from the same clock.
std::uint32_t TickCount();
// The pause between command characters: a real sleep of about that many
// milliseconds, or an advance of the virtual clock; never a busy loop.
void Pause(unsigned milliseconds);

}  // namespace platform
