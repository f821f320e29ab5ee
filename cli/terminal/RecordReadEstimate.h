// How long the reading of a reader's records has left, from what passes on
// the line: the data count the reader reports (its reply to "R 0840.02"),
// how far the block reads ("R aaaa.ll", after the data map's read) have come
// through it, and the rate at which they have come so far. Blocks are read
// one after the other from the store's first page, so the end of the latest
// block answered is how much of the count is used up (a page skipped before
// the store counts as used, as the control counts it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

class RecordReadEstimate {
 public:
  // Bytes as they pass on the line; nowMicros on any one clock.
  void OnBytes(bool sent, const std::uint8_t* bytes, std::size_t count, std::int64_t nowMicros);
  // Seconds left until the last block is in: known once the count is and
  // two blocks have come in at different times; 0 once all are in.
  std::optional<std::int64_t> SecondsLeft() const;
  // "12 s", "1 min 05 s", "2 h 03 min".
  static std::string Words(std::int64_t seconds);

 private:
  void OnCommand(const std::string& line);
  void OnReply(const std::string& line, std::int64_t nowMicros);

  std::string sending_, receiving_;
  std::string command_;  // the last whole command sent, without CR LF
  std::optional<long> count_;
  bool reading_ = false;  // between the data map's read and the last block
  long used_ = 0;  // the end of the latest block answered
  long usedAtFirst_ = -1;
  std::int64_t firstAt_ = 0, lastAt_ = 0;
};

}  // namespace cli
