/*
 * Converts between a list of timed records and the bytes a reader model holds. Parsed text or
 * generated data fills the list, Encode turns it into bytes relative to a clock, and WriteTo
 * chooses the pages and sets map, data and count together, because ReadFrom needs all three to
 * find the records again. Times are stored as offsets, so the model's clock must be set before
 * WriteTo, and changing it later shifts every time read back.
 */
#include "sim/RecordStore.h"

#include <fstream>
#include <sstream>

#include "sim/MemoryMap.h"
#include "sim/ReaderModel.h"

namespace sim {
namespace {

constexpr std::int64_t kStepSeconds = 16;
// The top bit of the two-byte step count marks a record start, which leaves 15 bits: 32767 steps
// of 16 seconds, or 524272 seconds, a little over six days.
constexpr std::int64_t kMaxSteps = 0x7FFF;

// Whether pages [first, first + count) can hold the store.
bool PagesFree(int first, int count) {
  if (first < 0 || first + count > kPageCount) return false;
  // A count of 0 never enters the loop, so an empty store fits even on a reserved page.
  for (int p = first; p < first + count; ++p) {
    if (IsReservedPage(p)) return false;
  }
  return true;
}

std::string PageText(int pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

}  // namespace

Result<RecordStore> RecordStore::Parse(std::string_view text) {
  RecordStore store;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t comma = line.find(',');
    // A line without a comma becomes nullopt here, so it fails with the same message as a bad
    // time.
    const auto time = comma == std::string_view::npos ? std::nullopt : ClockTime::Parse(line.substr(0, comma));
    if (!time) {
      return Failure{"line " + std::to_string(lineNumber) + ": expected \"YYYY-MM-DD HH:MM:SS,data\", found \"" +
                     std::string(line) + "\""};
    }
    store.Add({*time, std::string(line.substr(comma + 1))});
  }
  return store;
}

Result<RecordStore> RecordStore::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Failure{"cannot read the record file " + path};
  }
  std::ostringstream text;
  text << in.rdbuf();
  Result<RecordStore> store = Parse(text.str());
  if (!store) return Failure{path + ", " + store.Error()};
  return store;
}

RecordStore RecordStore::Generate(int count, int length, const ClockTime& clock) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  RecordStore store;
  const std::int64_t base = clock.ToSeconds();
  for (int i = 0; i < count; ++i) {
    // Record 8191 lands on step 32764 and record 8192 on step 0 again, so Encode with the same
    // clock never sees a step beyond its limit.
    Record r;
    // Four steps apart; the step count wraps before it could overflow.
    r.time = ClockTime::FromSeconds(base + (static_cast<std::int64_t>(i) * 4 % (kMaxSteps + 1)) * kStepSeconds);
    // Each record starts one character further into the alphabet and wraps after Z: with length 4,
    // record 2 holds "2345" and record 35 holds "Z012".
    for (int c = 0; c < length; ++c) r.data += kAlphabet[(i + c) % kAlphabet.size()];
    store.Add(std::move(r));
  }
  return store;
}

std::optional<ClockTime> RecordStore::EarliestMinute() const {
  if (records_.empty()) return std::nullopt;
  std::int64_t earliest = records_.front().time.ToSeconds();
  for (const Record& r : records_) earliest = std::min(earliest, r.time.ToSeconds());
  // The remainder of a negative number is negative in C++, so 60 is added to round down on both
  // sides of zero: -5 gives 55 and becomes -60, not 0.
  earliest -= ((earliest % 60) + 60) % 60;
  return ClockTime::FromSeconds(earliest);
}

Result<std::vector<std::uint8_t>> RecordStore::Encode(const ClockTime& clock) const {
  std::vector<std::uint8_t> bytes;
  const std::int64_t base = clock.ToSeconds();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    const std::string which = "record " + std::to_string(i + 1) + " (" + r.time.Format() + ")";
    const std::int64_t offset = r.time.ToSeconds() - base;
    if (offset < 0) {
      return Failure{which + " is earlier than the reader clock " + clock.Format()};
    }
    if (offset % kStepSeconds != 0) {
      return Failure{which + " is not a whole number of 16-second steps after the reader clock " + clock.Format()};
    }
    if (offset / kStepSeconds > kMaxSteps) {
      return Failure{which + " is more than 32767 steps of 16 seconds after the reader clock " + clock.Format()};
    }
    const auto steps = static_cast<std::uint16_t>(offset / kStepSeconds);
    // An offset of 4800 seconds is 300 steps, 0x12C, and is stored as 0x81 0x2C.
    bytes.push_back(static_cast<std::uint8_t>(kRecordStart | (steps >> 8)));
    bytes.push_back(static_cast<std::uint8_t>(steps & 0xFF));
    for (unsigned char c : r.data) {
      // ReadFrom would take such a byte for the start of the next record. The loop variable is
      // unsigned so that these characters compare as 128 and above rather than as negative values.
      if (c >= kRecordStart) {
        return Failure{which + " holds a character of code 128 or above, which a reader cannot store"};
      }
      bytes.push_back(c);
    }
  }
  return bytes;
}

Result<void> RecordStore::WriteTo(ReaderModel& model, std::optional<int> startPage) const {
  const auto clock = model.Clock();
  if (!clock) return Failure{"the reader clock is not a valid date"};
  const auto bytes = Encode(*clock);
  if (!bytes) return Failure{bytes.Error()};

  // Rounds up to whole pages: 257 bytes take 2 pages, and an empty store takes 0.
  const int pages = static_cast<int>((bytes->size() + kPageSize - 1) / kPageSize);
  int first = 0;
  if (startPage) {
    if (*startPage < 0 || *startPage >= kPageCount) return Failure{"the start page must be 0-63"};
    first = *startPage;
    if (!PagesFree(first, pages)) {
      return Failure{"the record store (" + std::to_string(bytes->size()) + " bytes, " + PageText(pages) +
                     ") does not fit in the reader's memory from page " + std::to_string(first) +
                     ": it may not reach past page 63 nor use page 8, 11 or 12"};
    }
  } else {
    while (first < kPageCount && !PagesFree(first, pages)) ++first;
    // The search got this far only if no start page was free for the whole store. A store of up to
    // 8 pages goes to page 0, just below the system page; one of 9 to 51 pages first fits at page
    // 13.
    if (first == kPageCount) {
      return Failure{"the record store (" + std::to_string(bytes->size()) + " bytes, " + PageText(pages) +
                     ") does not fit in the reader's memory: at most 51 pages (13056 bytes) fit, from page 13"};
    }
  }

  // All 64 map bytes are rewritten, because a leftover in-use mark on an earlier page would make
  // ReadFrom start there.
  for (int p = 0; p < kPageCount; ++p) model.SetMapByte(p, p >= first && p < first + pages ? kMapInUse : 0);
  model.Store(static_cast<std::uint16_t>(first * kPageSize), *bytes);
  // The count includes the pages in front of the store: 300 bytes from page 13 give 300 + 3328 =
  // 3628, and ReadFrom takes the 3328 off again. The sum cannot exceed 16384, so it stays positive
  // when read as a signed number.
  model.SetRecordCount(bytes->empty() ? 0 : static_cast<std::uint16_t>(bytes->size() + first * kPageSize));
  return {};
}

RecordStore RecordStore::ReadFrom(const ReaderModel& model) {
  RecordStore store;
  // The count is signed on the PC: 8000 and above leaves nothing to read.
  int remaining = static_cast<std::int16_t>(model.RecordCount());
  int page = 0;
  while (remaining > 0 && page < kPageCount && model.MapByte(page) != kMapInUse) {
    remaining -= kPageSize;
    ++page;
  }
  if (remaining <= 0 || page == kPageCount) return store;

  // With an invalid clock the records are still read, but their times count from a default
  // ClockTime.
  const ClockTime clock = model.Clock().value_or(ClockTime{});
  const std::int64_t base = clock.ToSeconds();
  const auto memory = model.Memory();
  std::size_t pos = static_cast<std::size_t>(page) * kPageSize;
  // The count may claim more than the memory holds, so reading stops at the end of memory.
  const std::size_t end = std::min<std::size_t>(pos + static_cast<std::size_t>(remaining), kMemorySize);
  std::vector<std::uint8_t> current;
  auto flush = [&] {
    if (current.empty()) return;
    // A record cut off after its first byte gets 0 as its low byte.
    const int steps = ((current[0] & 0x7F) << 8) | (current.size() > 1 ? current[1] : 0);
    Record r;
    r.time = ClockTime::FromSeconds(base + steps * kStepSeconds);
    for (std::size_t i = 2; i < current.size(); ++i) r.data += static_cast<char>(current[i]);
    store.Add(std::move(r));
    current.clear();
  };
  // For example, 81 90 41 80 04 splits into step 400 with data "A" and step 4 without data: 90 has
  // bit 7 set but is a second byte, while 80 comes after two bytes and starts a new record.
  for (; pos < end; ++pos) {
    const std::uint8_t b = memory[pos];
    // A byte with bit 7 set starts a record, unless it is the second byte
    // (the low half of the time count) of the one being read.
    if (current.size() >= 2 && b >= kRecordStart) flush();
    current.push_back(b);
  }
  // No start byte follows the last record, so it has to be closed here.
  flush();
  return store;
}

}  // namespace sim
