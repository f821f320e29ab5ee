/*
 * Plays the reader's side of the protocol on one block of memory and a lock flag. Execute parses a
 * line, applies the lock, then reads or changes memory_ and builds the reply without its line
 * ending. The ID, clock and record count have no variables of their own: the accessors decode them
 * from memory_, so a W command that overwrites those bytes changes them at once, including the ID
 * that the next unlock must match.
 */
#include "sim/ReaderModel.h"

#include <algorithm>

#include "sim/ReaderCommand.h"

namespace sim {
namespace {

void AppendHexByte(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

}  // namespace

ReaderModel::ReaderModel() = default;

ReaderModel::Result ReaderModel::Execute(std::string_view line) {
  const auto cmd = ReaderCommand::Parse(line);
  // Tested before the lock, so a malformed line is reported as such even while the reader is
  // locked.
  if (!cmd) return {Outcome::Malformed, {}};

  if (cmd->letter == 'I') {
    // ID 0 unlocks any reader. A wrong ID leaves the lock as it was, so an unlocked reader stays
    // unlocked.
    if (cmd->id != 0 && cmd->id != ReaderId() && !acceptAnyId_) return {Outcome::WrongId, {}};
    locked_ = false;
    return {Outcome::Answered, "*"};
  }
  // Placed after the unlock command, which is the one command that works on a locked reader.
  if (locked_) return {Outcome::Locked, {}};

  switch (cmd->letter) {
    case 'Z':
      if (zClearsRecords_) ClearRecords();
      return {Outcome::Answered, "*"};
    case 'G':
      // The reader restarts its program and waits for the next unlock.
      locked_ = true;
      return {Outcome::Answered, "*"};
    case 'R': {
      // The sum is an int and cannot wrap. One byte at 3FFF is the last that fits; two from there
      // give 4001 and are refused.
      if (cmd->address + cmd->count > kMemorySize) return {Outcome::OutOfRange, {}};
      // The reply repeats the command's first 9 characters. A count of 0102 read with "R 0840.02"
      // gives "R 0840.02:0102 03".
      std::string reply(line.substr(0, 9));
      reply += ':';
      unsigned sum = 0;
      for (unsigned i = 0; i < cmd->count; ++i) {
        const std::uint8_t b = memory_[cmd->address + i];
        AppendHexByte(reply, b);
        sum += b;
      }
      reply += ' ';
      AppendHexByte(reply, sum & 0xFF);
      return {Outcome::Answered, reply};
    }
    case 'W': {
      // A write may carry fewer bytes than its count (the reader writes
      // what came), never more.
      if (cmd->data.size() > cmd->count || cmd->address + cmd->data.size() > kMemorySize)
        return {Outcome::OutOfRange, {}};
      Store(cmd->address, cmd->data);
      unsigned sum = 0;
      for (std::uint8_t b : cmd->data) sum += b;
      std::string reply(line.substr(0, 9));
      reply += ':';
      // Only the low 8 bits are sent: FF and 02 add up to 101 and give "01". The echoed count
      // stays as the command named it, even when fewer bytes came.
      AppendHexByte(reply, sum & 0xFF);
      return {Outcome::Answered, reply};
    }
    default: return {Outcome::Malformed, {}};
  }
}

std::uint32_t ReaderModel::ReaderId() const {
  std::uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id = (id << 8) | memory_[kReaderId + i];
  return id;
}

void ReaderModel::SetReaderId(std::uint32_t id) {
  // The shift runs 24, 16, 8, 0, so 12345678 is stored as 12 34 56 78, the order ReaderId reads
  // back.
  for (int i = 0; i < 4; ++i) memory_[kReaderId + i] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
}

std::array<std::uint8_t, 5> ReaderModel::ClockBytes() const {
  std::array<std::uint8_t, 5> bytes{};
  for (int i = 0; i < 5; ++i) bytes[i] = memory_[kClock + i];
  return bytes;
}

std::optional<ClockTime> ReaderModel::Clock() const { return ClockTime::FromReaderBytes(ClockBytes()); }

void ReaderModel::SetClock(const ClockTime& clock) { Store(kClock, clock.ToReaderBytes()); }

std::uint16_t ReaderModel::RecordCount() const {
  return static_cast<std::uint16_t>((memory_[kRecordCount] << 8) | memory_[kRecordCount + 1]);
}

void ReaderModel::SetRecordCount(std::uint16_t count) {
  memory_[kRecordCount] = static_cast<std::uint8_t>(count >> 8);
  memory_[kRecordCount + 1] = static_cast<std::uint8_t>(count & 0xFF);
}

void ReaderModel::ClearRecords() {
  for (int page = 0; page < kPageCount; ++page) {
    // Skipping the system page keeps the clock, the ID and the map bytes of the reserved pages;
    // the other pages' map bytes are cleared one at a time below.
    if (IsReservedPage(page)) continue;
    std::fill_n(memory_.begin() + page * kPageSize, kPageSize, std::uint8_t{0});
    SetMapByte(page, 0);
  }
  SetRecordCount(0);
}

void ReaderModel::Store(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  // Bytes past the end of memory are dropped. Execute has already refused such a write, so this
  // bound serves other callers.
  for (std::size_t i = 0; i < bytes.size() && address + i < kMemorySize; ++i) memory_[address + i] = bytes[i];
}

}  // namespace sim
