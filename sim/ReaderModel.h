// The reader itself: 16 KB of memory and the command set that reads and
// writes it. It is locked at power-on and after a restart ("G"); the unlock
// ("I" and eight hex digits) opens it when the ID sent is its own, 0, or
// (when so configured) any ID. A locked reader answers nothing but a good
// unlock; a line that is no command form gets no answer at all.
//
// Replies, without the CR LF the line adds:
//   R aaaa.ll  ->  "R aaaa.ll:" + the bytes as upper-case hex + " " + their sum mod 256 (2 digits)
//   W aaaa.ll:dd...  ->  "W aaaa.ll:" + the sum of the bytes written mod 256 (2 digits)
//   I, Z, G  ->  "*"
//
// What "Z" (the step before a program load) does to the records is the
// reader's own: this one keeps them unless it is made to clear them
// (SetZClearsRecords), which empties the data map, the record data count
// and the record pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/ClockTime.h"
#include "sim/MemoryMap.h"

namespace sim {

class ReaderModel {
 public:
  enum class Outcome {
    Answered,
    Locked,      // not unlocked: no answer
    WrongId,     // an unlock with another reader's ID: no answer
    Malformed,   // no command form: no answer
    OutOfRange,  // names memory beyond 3FFF, or carries more bytes than its count: no answer
  };
  struct Result {
    Outcome outcome = Outcome::Malformed;
    std::string reply;  // without CR LF; empty unless answered
  };

  // Power-on: memory cleared, locked.
  ReaderModel();

  // One command line, without its CR LF.
  Result Execute(std::string_view line);

  bool IsLocked() const { return locked_; }
  void Lock() { locked_ = true; }
  void SetAcceptAnyId(bool any) { acceptAnyId_ = any; }
  void SetZClearsRecords(bool clears) { zClearsRecords_ = clears; }

  // The system page.
  std::uint32_t ReaderId() const;
  void SetReaderId(std::uint32_t id);
  std::array<std::uint8_t, 5> ClockBytes() const;
  // Nothing when the bytes are no valid date.
  std::optional<ClockTime> Clock() const;
  void SetClock(const ClockTime& clock);
  std::uint16_t RecordCount() const;
  void SetRecordCount(std::uint16_t count);
  std::uint8_t MapByte(int page) const { return memory_[kDataMap + page]; }
  void SetMapByte(int page, std::uint8_t value) { memory_[kDataMap + page] = value; }

  std::span<const std::uint8_t> Memory() const { return memory_; }
  std::uint8_t At(std::uint16_t address) const { return memory_[address % kMemorySize]; }
  // Bytes beyond 3FFF are not written.
  void Store(std::uint16_t address, std::span<const std::uint8_t> bytes);

 private:
  // "Z" on a reader that clears its records with it.
  void ClearRecords();

 private:
  std::array<std::uint8_t, kMemorySize> memory_{};
  bool locked_ = true;
  bool acceptAnyId_ = false;
  bool zClearsRecords_ = false;
};

}  // namespace sim
