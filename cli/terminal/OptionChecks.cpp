#include "cli/terminal/OptionChecks.h"

#include <optional>

namespace cli {
namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// The number the text writes, or nothing when it is not plain decimal
// digits after at most one minus sign, or does not fit 64 bits.
std::optional<std::int64_t> PlainDecimal(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t at = negative ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  // Gathered below zero, where 64 bits reach one further than above it.
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kLowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kLowest) return std::nullopt;
  return -value;
}

}  // namespace

CLI::Validator WholeNumber(std::int64_t min, std::int64_t max, std::string description) {
  const std::string range = max == kHighest ? "of " + std::to_string(min) + " or more"
                                            : "from " + std::to_string(min) + " to " + std::to_string(max);
  if (description.empty())
    description = max == kHighest ? std::to_string(min) + " or more"
                  : min >= 0      ? std::to_string(min) + "-" + std::to_string(max)
                                  : range;
  return CLI::Validator(
      [min, max, range](std::string& input) -> std::string {
        const std::optional<std::int64_t> value = PlainDecimal(input);
        if (!value || *value < min || *value > max) return "'" + input + "' is not a whole number " + range;
        input = std::to_string(*value);
        return std::string();
      },
      description);
}

CLI::Validator NotEmpty(const std::string& expected) {
  return CLI::Validator(
      [expected](std::string& input) -> std::string {
        return input.empty() ? "is empty; give " + expected : std::string();
      },
      "");
}

}  // namespace cli
