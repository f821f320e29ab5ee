/*
 * Writes a reader's memory as text, taking everything from a const ReaderModel so that the dump
 * changes nothing. DumpMemory builds the whole text, with decoded fields and records first and raw
 * pages after, and WriteMemoryDump puts that text in a file. The decoded part and the hex lines
 * read the same memory, so one can be checked against the other.
 */
#include "sim/MemoryDump.h"

#include <cstdio>
#include <fstream>

#include "sim/MemoryMap.h"
#include "sim/ReaderModel.h"
#include "sim/RecordStore.h"
#include "sim/Transcript.h"

namespace sim {
namespace {

// The digits are a minimum width filled with zeros: Hex(0x84C, 4) gives "084C".
std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

std::string Bytes(const ReaderModel& model, std::uint16_t address, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += Hex(model.At(static_cast<std::uint16_t>(address + i)), 2);
  }
  return out;
}

}  // namespace

std::string DumpMemory(const ReaderModel& model) {
  std::string out = "reader memory\n";
  out += std::string("state: ") + (model.IsLocked() ? "locked" : "unlocked") + "\n";
  out += "reader ID (084C): " + Hex(model.ReaderId(), 8) + " (" + std::to_string(model.ReaderId()) + ")\n";
  // The raw bytes are printed even when they form no valid date, so a bad clock setting can still
  // be read.
  const auto clock = model.Clock();
  out += "clock (0845): " + Bytes(model, kClock, 5) + " = " +
         (clock ? clock->Format().substr(0, 16) : std::string("no valid date")) + "\n";
  out +=
      "record count (0840): " + Hex(model.RecordCount(), 4) + " (" + std::to_string(model.RecordCount()) + " bytes)\n";
  out += "checksum bytes (0850): " + Bytes(model, kChecksum, 3) + "\n";
  out += "data map (0800):\n";
  for (int row = 0; row < 4; ++row) {
    // Row 1 starts at 0810 and shows the map bytes of pages 16 to 31.
    out += "  pages " + std::to_string(row * 16) + "-" + std::to_string(row * 16 + 15) + ": " +
           Bytes(model, static_cast<std::uint16_t>(kDataMap + row * 16), 16) + "\n";
  }

  // Decoded afresh from memory; the number printed next counts records, while the field at 0840 is
  // in bytes.
  const RecordStore store = RecordStore::ReadFrom(model);
  out += "records: " + std::to_string(store.Records().size()) + "\n";
  for (const auto& r : store.Records()) out += "  " + r.time.Format() + "," + Transcript::Escape(r.data) + "\n";

  for (int page = 0; page < kPageCount; ++page) {
    const auto base = static_cast<std::uint16_t>(page * kPageSize);
    bool zero = true;
    for (int i = 0; i < kPageSize; ++i) zero = zero && model.At(static_cast<std::uint16_t>(base + i)) == 0;
    // The end is inclusive: page 8 is shown as 0800-08FF.
    out += "page " + std::to_string(page) + " (" + Hex(base, 4) + "-" + Hex(base + kPageSize - 1, 4) + ")";
    if (zero) {
      out += ": all 00\n";
      continue;
    }
    out += "\n";
    for (int line = 0; line < kPageSize; line += 16) {
      const auto at = static_cast<std::uint16_t>(base + line);
      out += "  " + Hex(at, 4) + ": " + Bytes(model, at, 16) + "\n";
    }
  }
  return out;
}

Result<void> WriteMemoryDump(const ReaderModel& model, const std::string& path) {
  // An existing file is emptied at once, so its old content is gone even if the write fails later.
  // Binary mode keeps the line ends as they are.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << DumpMemory(model);
  // Flushed before the test, since an error such as a full disk may only appear when the buffered
  // text is written out.
  out.flush();
  if (!out) return Failure{"cannot write the memory dump to " + path};
  return {};
}

}  // namespace sim
