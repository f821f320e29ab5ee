// The moments a user bounds records by: every accepted form becomes the
// stored form in this machine's local time, a zone moves it there, and
// anything else is refused rather than read as something else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "store/TimestampBound.h"

namespace {

// Runs the test in a fixed zone, two hours ahead of UTC all year (a POSIX
// TZ text: no zone database needed), and puts the old one back after.
class TimestampBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "ORV-2", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(TimestampBoundTest, TakesIsoDatesAndTimesAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    const char* becomes;  // nullptr: refused
  } const cases[] = {
      {"2025-06-02", "2025-06-02T00:00:00"},
      {"2025-06-02T12:00", "2025-06-02T12:00:00"},
      {"2025-06-02 12:00", "2025-06-02T12:00:00"},  // a blank for the T: the time counts too
      {"2025-06-02T12:00:07", "2025-06-02T12:00:07"},
      {"2024-02-29", "2024-02-29T00:00:00"},
      {"2000-02-29", "2000-02-29T00:00:00"},
      // A zone moves the moment into local time (here UTC+2).
      {"2025-06-02T12:00Z", "2025-06-02T14:00:00"},
      {"2025-06-02T12:00+02:00", "2025-06-02T12:00:00"},
      {"2025-06-02T12:00:30+0530", "2025-06-02T08:30:30"},
      {"2025-06-02T12:00-03", "2025-06-02T17:00:00"},
      {"2025-12-31T23:30Z", "2026-01-01T01:30:00"},  // across the year's end
      {"2025-03-01T00:30+03:00", "2025-02-28T23:30:00"},
      // Refused.
      {"yesterday", nullptr},
      {"", nullptr},
      {"2025-13-45", nullptr},
      {"2025-00-10", nullptr},
      {"2025-02-29", nullptr},
      {"1900-02-29", nullptr},
      {"2025-04-31", nullptr},
      {"2025-6-2", nullptr},
      {"06/02/2025", nullptr},
      {"20250602", nullptr},
      {"2025-06-02T", nullptr},
      {"2025-06-02T24:00", nullptr},
      {"2025-06-02T12:60", nullptr},
      {"2025-06-02T12:00:60", nullptr},
      {"2025-06-02T12", nullptr},
      {"2025-06-02T1200", nullptr},
      {"2025-06-02T12:00:00.5", nullptr},
      {"2025-06-02T12:00+2", nullptr},
      {"2025-06-02T12:00+02:", nullptr},
      {"2025-06-02T12:00+02:00x", nullptr},
      {"2025-06-02T12:00z", nullptr},
      {"2025-06-02Z", nullptr},
      {" 2025-06-02", nullptr},
      {"2025-06-02 ", nullptr},
      {"2025-06-02\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const std::optional<std::string> bound = store::TimestampBound(c.text);
    if (c.becomes == nullptr) {
      EXPECT_FALSE(bound) << *bound;
    } else {
      ASSERT_TRUE(bound);
      EXPECT_EQ(*bound, c.becomes);
    }
  }
}

}  // namespace
