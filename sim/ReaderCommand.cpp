/*
 * Splits a command line into its fields and names what the command is for. Parse checks only the
 * form, through helpers that refuse anything but upper-case hex of the exact length; whether an
 * address or a byte count is acceptable is left to ReaderModel::Execute. Kind works from the
 * parsed fields alone, by comparing them with the addresses in MemoryMap.h.
 */
#include "sim/ReaderCommand.h"

#include "sim/MemoryMap.h"

namespace sim {
namespace {

int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `digits` upper-case hex digits at `pos`.
std::optional<std::uint32_t> ReadHex(std::string_view text, std::size_t pos, std::size_t digits) {
  // Makes short lines harmless for the callers, which may ask for positions past the end. With at
  // most 8 digits the value fits 32 bits.
  if (pos + digits > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    const int d = UpperHexDigit(text[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

// "aaaa.ll" at position 2.
bool ReadAddressAndCount(std::string_view line, ReaderCommand& cmd) {
  const auto address = ReadHex(line, 2, 4);
  const auto count = ReadHex(line, 7, 2);
  // The length is tested before line[6] is read. "R 0840.02" gives address 0840 and count 2; on
  // failure cmd is left as it was.
  if (!address || !count || line.size() < 9 || line[6] != '.') return false;
  cmd.address = static_cast<std::uint16_t>(*address);
  cmd.count = static_cast<std::uint8_t>(*count);
  return true;
}

}  // namespace

std::optional<ReaderCommand> ReaderCommand::Parse(std::string_view line) {
  ReaderCommand cmd;
  // These two stand alone; "Z " with a space behind it reaches the switch and is refused there.
  if (line == "Z" || line == "G") {
    cmd.letter = line[0];
    return cmd;
  }
  if (line.size() < 2 || line[1] != ' ') return std::nullopt;
  cmd.letter = line[0];
  switch (cmd.letter) {
    case 'I': {
      const auto id = ReadHex(line, 2, 8);
      if (line.size() != 10 || !id) return std::nullopt;
      cmd.id = *id;
      return cmd;
    }
    case 'R':
      if (line.size() != 9 || !ReadAddressAndCount(line, cmd)) return std::nullopt;
      return cmd;
    case 'W': {
      // The order matters, as line[9] exists only once the length has been checked. "W 0800.42:"
      // with no data is a valid form.
      if (line.size() < 10 || !ReadAddressAndCount(line, cmd) || line[9] != ':') return std::nullopt;
      const std::string_view data = line.substr(10);
      // Each byte takes two digits, so an odd number cannot be split.
      if (data.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < data.size(); i += 2) {
        const auto byte = ReadHex(data, i, 2);
        if (!byte) return std::nullopt;
        cmd.data.push_back(static_cast<std::uint8_t>(*byte));
      }
      return cmd;
    }
    default: return std::nullopt;
  }
}

CommandKind ReaderCommand::Kind() const {
  switch (letter) {
    case 'I': return CommandKind::Unlock;
    case 'Z': return CommandKind::Z;
    case 'G': return CommandKind::Restart;
    case 'R':
      // Most special reads need the exact count too: "R 0840.02" is a CountRead, but "R 0840.04"
      // is a BlockRead. A checksum read goes by its address alone.
      if (address == kRecordCount && count == 2) return CommandKind::CountRead;
      if (address == kClock && count == 5) return CommandKind::ClockRead;
      if (address == kDataMap && count == kDataMapLength) return CommandKind::MapRead;
      if (address == kChecksum) return CommandKind::ChecksumRead;
      if (address == kReaderId && count == 4) return CommandKind::IdRead;
      return CommandKind::BlockRead;
    case 'W':
      // Writes are told apart by their start address only, whatever they carry; any other address
      // counts as a program line.
      if (address == kDataMap) return CommandKind::MapReset;
      if (address == kChecksum) return CommandKind::ChecksumClear;
      if (address == kClock) return CommandKind::ClockSet;
      if (address == kReaderId) return CommandKind::IdWrite;
      return CommandKind::ProgramLine;
    default: return CommandKind::Unknown;
  }
}

}  // namespace sim
