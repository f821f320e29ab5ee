// How far a reader's clock was off: its clock is the moment its store
// began, set to the PC's local time at every reset, so it is fast when it
// lies ahead of the PC's time, slow when it lies behind the last setting
// the store knows of (beyond the minute the setting rounds to), and right
// in between, an Initialize since included; the local time is the PC's
// zone, summer time too.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

#include "store/ClockDrift.h"

namespace {

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

class ClockDrift : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(ClockDrift, AgainstThePcsTimeAndTheLastSetting) {
  // 13:00 in Berlin in winter, 12:30 in summer (UTC+1, UTC+2).
  const std::time_t winter = Utc(2025, 1, 10, 12, 0, 0);
  const std::time_t summer = Utc(2025, 7, 10, 10, 30, 0);
  const struct {
    const char* what;
    const char* clock;
    std::optional<std::string> lastSet;
    std::time_t now;
    std::optional<std::int64_t> drift;
  } cases[] = {
      {"ahead of the PC's time", "2025-01-10T13:05:00", std::nullopt, winter, 5},
      {"ahead of the PC's time though set before", "2025-01-10T14:00:00", "2025-01-10T11:00:10Z", winter, 60},
      {"a minute ahead is the rounding of the setting", "2025-01-10T13:01:00", std::nullopt, winter, std::nullopt},
      {"the minute it was set to", "2025-01-10T12:00:00", "2025-01-10T11:00:10Z", winter, 0},
      {"set past 35 seconds: the next minute", "2025-01-10T12:01:00", "2025-01-10T11:00:40Z", winter, 0},
      {"a minute behind a setting past 35 seconds", "2025-01-10T12:00:00", "2025-01-10T11:00:40Z", winter, 0},
      {"behind the last setting", "2025-01-10T11:53:00", "2025-01-10T11:00:10Z", winter, -7},
      {"behind by days", "2025-01-08T12:00:00", "2025-01-10T11:00:10Z", winter, -2880},
      {"set later than the last download (an Initialize)", "2025-01-10T12:30:00", "2025-01-10T11:00:10Z", winter, 0},
      {"nothing to compare with", "2025-01-10T11:53:00", std::nullopt, winter, std::nullopt},
      {"summer time", "2025-07-10T12:00:00", "2025-07-10T10:00:00Z", summer, 0},
      {"summer time, behind", "2025-07-10T11:50:00", "2025-07-10T10:00:00Z", summer, -10},
      {"a clock that names no moment", "20250110 1200", "2025-01-10T11:00:10Z", winter, std::nullopt},
      {"a month 13", "2025-13-10T12:00:00", "2025-01-10T11:00:10Z", winter, std::nullopt},
      {"a setting that names no moment", "2025-01-10T11:53:00", "yesterday", winter, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store::ClockDriftMinutes(c.clock, c.lastSet, c.now), c.drift);
  }
}

TEST(ClockDriftWarning, BeyondTwoMinutesEitherWay) {
  const struct {
    std::optional<std::int64_t> drift;
    bool set;
    std::optional<std::string> warning;
  } cases[] = {
      {-7, true, "reader 300's clock was 7 minutes slow; it has been set"},
      {3, false, "reader 300's clock was 3 minutes fast; it was not set"},
      {2, true, std::nullopt},
      {-2, true, std::nullopt},
      {0, true, std::nullopt},
      {std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store::ClockDriftWarning(300, c.drift, c.set), c.warning);
}

}  // namespace
