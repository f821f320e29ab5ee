// Checks the subcommands put on their options' values, so that a value the
// program cannot use is bad usage (status 2, one line), refused while the
// command line is read, before anything is opened.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>

namespace cli {

// A whole number from min to max in plain decimal digits, with a minus sign
// only before a negative one. Refused: blanks, a plus sign, hex (0x10), a
// fraction or an exponent, and a number outside the range however many
// digits it has. Leading zeros are decimal: 010 is ten. (CLI11's own
// conversion reads 0x10 as 16 and 010 as 8, and a number past 64 bits as
// the largest one.) Add it with ->transform(): the conversion then gets the
// number in its plain form. --help shows `description`, by default the
// range ("1-4", "1 or more").
CLI::Validator WholeNumber(std::int64_t min, std::int64_t max = std::numeric_limits<std::int64_t>::max(),
                           std::string description = "");

// A value that is not empty: an empty --device is no device and an empty
// --db no database, never "the default" or "none". `expected` says what
// belongs there ("the reader's serial device").
CLI::Validator NotEmpty(const std::string& expected);

}  // namespace cli
