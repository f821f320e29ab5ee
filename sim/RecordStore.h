// The records a simulated reader holds, and their layout in its memory.
//
// In memory a record is: byte 0 with bit 7 set and the high 7 bits of its
// time count n, byte 1 the low 8 bits of n, then its data, one character a
// byte, each below 0x80. n counts 16-second steps after the reader's clock.
// Records lie one after another from the first page whose map byte is 40;
// the count at 0840 covers the data and 256 bytes for every page before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "sim/ClockTime.h"

namespace sim {

class ReaderModel;

class RecordStore {
 public:
  struct Record {
    ClockTime time;
    std::string data;
    friend bool operator==(const Record&, const Record&) = default;
  };

  // One record a line: "YYYY-MM-DD HH:MM:SS,data" (the data is everything
  // after the first comma). Empty lines and lines starting with "#" are
  // skipped. Fails when a line is bad or the file cannot be read.
  static Result<RecordStore> Parse(std::string_view text);
  static Result<RecordStore> LoadFile(const std::string& path);
  // `count` records of `length` characters, 64 seconds apart from `clock`.
  static RecordStore Generate(int count, int length, const ClockTime& clock);

  const std::vector<Record>& Records() const { return records_; }
  void Add(Record record) { records_.push_back(std::move(record)); }
  // The earliest record time, to the minute (a reader clock that all
  // records follow); nothing when the store is empty.
  std::optional<ClockTime> EarliestMinute() const;

  // The bytes of all records; fails when a record cannot be stored: a time
  // before `clock`, not on a 16-second step, more than 32767 steps after it,
  // or a character of 0x80 or above.
  Result<std::vector<std::uint8_t>> Encode(const ClockTime& clock) const;

  // Stores the records in the model's memory after its clock: the bytes
  // from the start page, the map (40 for each page of the store, 00 for
  // every other page) and the count. Without a start page the first page
  // from which the store fits is taken. The store may not cross the
  // system page (8) or the program's pages (11, 12), nor end past page 63.
  // Fails with why the store was refused (the model is then unchanged).
  Result<void> WriteTo(ReaderModel& model, std::optional<int> startPage = std::nullopt) const;

  // The records in a model's memory, read as the PC reads them: skip
  // pages until one whose map byte is 40 (taking 256 off the count for
  // each), then split the count's bytes from there into records.
  static RecordStore ReadFrom(const ReaderModel& model);

 private:
  std::vector<Record> records_;
};

}  // namespace sim
