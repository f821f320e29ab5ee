// One command line from the PC, taken apart. The forms are strict: numbers
// are upper-case hex with exactly 4 digits for an address, 2 for a count or
// a byte and 8 for an ID, as the reader expects them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/CommandKind.h"

namespace sim {

struct ReaderCommand {
  char letter = 0;                 // I R W Z G
  std::uint16_t address = 0;       // R, W
  std::uint8_t count = 0;          // R, W: the byte count the command names
  std::vector<std::uint8_t> data;  // W: the bytes it carries (maybe fewer than count)
  std::uint32_t id = 0;            // I

  // The line without its CR LF; nothing when it is no command form.
  static std::optional<ReaderCommand> Parse(std::string_view line);
  CommandKind Kind() const;
};

}  // namespace sim
