// Helpers for the date and time tests.
#pragma once

#include <cstdint>

#include "datetime/DateTime.h"

// A DateTime holding the given fields and the value computed from them.
inline DateTime MakeDateTime(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 0,
                             std::uint16_t minute = 0, std::uint16_t second = 0, std::uint16_t clock24 = 0) {
  DateTime t(clock24);
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.ComputeValue();
  return t;
}
