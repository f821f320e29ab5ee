// The strict number check at the edges of 64 bits, where a conversion that
// clamps or wraps would turn a number nobody meant into a valid one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cli/terminal/OptionChecks.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(WholeNumber, TakesPlainDecimalsInTheRangeAndGivesThemInTheirPlainForm) {
  struct Case {
    std::int64_t min;
    std::int64_t max;
    const char* text;
    const char* becomes;  // nullptr: refused
  } const cases[] = {
      {kMin, kMax, "9223372036854775807", "9223372036854775807"},
      {kMin, kMax, "9223372036854775808", nullptr},  // one past: not clamped to the largest
      {kMin, kMax, "-9223372036854775808", "-9223372036854775808"},
      {kMin, kMax, "-9223372036854775809", nullptr},
      {kMin, kMax, "18446744073709551617", nullptr},  // would wrap to 1
      {kMin, kMax, "00000000000000000000000000042", "42"},
      {kMin, kMax, "-0", "0"},
      {kMin, kMax, "-", nullptr},
      {kMin, kMax, "", nullptr},
      {kMin, kMax, "--1", nullptr},
      {kMin, kMax, "1-", nullptr},
      {kMin, kMax, "\xd9\xa1", nullptr},  // another script's digit one
      {0, 65535, "65535", "65535"},
      {0, 65535, "65536", nullptr},
      {0, 65535, "-1", nullptr},
      {1, kMax, "0", nullptr},
      {1, kMax, "1", "1"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const std::string refusal = cli::WholeNumber(c.min, c.max)(text);
    if (c.becomes == nullptr) {
      EXPECT_NE(refusal, "") << "'" << c.text << "' in " << c.min << ".." << c.max;
    } else {
      EXPECT_EQ(refusal, "") << c.text;
      EXPECT_EQ(text, c.becomes) << c.text;
    }
  }
}

}  // namespace
