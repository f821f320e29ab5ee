// Where things live in the reader's 16 KB address space: 64 pages of 256
// bytes, page 8 the system page, pages 11-12 part of the reader program.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint16_t kMemorySize = 0x4000;
constexpr std::uint16_t kPageSize = 0x100;
constexpr int kPageCount = 64;

constexpr std::uint16_t kDataMap = 0x0800;      // one byte a page, 64 bytes
constexpr std::uint16_t kDataMapLength = 0x42;  // the map and the count
constexpr std::uint16_t kRecordCount = 0x0840;  // 2 bytes, high byte first
constexpr std::uint16_t kClock = 0x0845;        // yy mm dd hh mm
constexpr std::uint16_t kReaderId = 0x084C;     // 4 bytes, most significant first
constexpr std::uint16_t kChecksum = 0x0850;     // 3 bytes

// A page whose map byte is this holds records.
constexpr std::uint8_t kMapInUse = 0x40;
// A record's first byte has bit 7 set; its data bytes stay below 0x80.
constexpr std::uint8_t kRecordStart = 0x80;

constexpr int kSystemPage = 8;
// Pages the record store may not use: the system page and the program's
// pages 11 and 12 (0B00-0CF7).
constexpr bool IsReservedPage(int page) { return page == kSystemPage || page == 11 || page == 12; }

}  // namespace sim
