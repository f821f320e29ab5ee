// What a ComError code means for someone at the command line, and what to
// check.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// `device` is the serial device behind the port, for the device errors.
std::string ErrorMeaning(std::int16_t code, const std::string& device);

}  // namespace cli
