// The reader's memory as the session reads and writes it, and the layout of
// its replies.
//
// A read "R aaaa.nn" asks for nn bytes at address aaaa; its reply is
// "R aaaa.nn:" (10 characters), two hex digits a byte, a blank and a two-digit
// checksum. A write "W aaaa.nn:" carries its bytes as hex digits.
#pragma once

#include <cstdint>

// ---- addresses and byte counts ----
constexpr std::uint16_t kMapAddress = 0x0800;  // the data map: 64 page entries, then the record count
constexpr std::uint16_t kMapBytes = 0x42;
constexpr std::uint16_t kCountAddress = 0x0840;  // the record data byte count
constexpr std::uint16_t kCountBytes = 2;
constexpr std::uint16_t kClockAddress = 0x0845;  // year, month, day, hour, minute
constexpr std::uint16_t kClockBytes = 5;
constexpr std::uint16_t kReaderIdAddress = 0x084C;
constexpr std::uint16_t kReaderIdBytes = 4;
constexpr std::uint16_t kChecksumAddress = 0x0850;
constexpr std::uint16_t kChecksumReadBytes = 2;   // read: the checksum itself
constexpr std::uint16_t kChecksumClearBytes = 3;  // cleared: the checksum and the byte after it

// A data map entry that marks a page holding records.
constexpr const char* kPageInUse = "40";
constexpr std::uint16_t kPageSize = 256;
// The record memory: the 64 pages the data map names, 0000-3FFF.
constexpr std::int16_t kRecordMemoryBytes = 64 * kPageSize;

// ---- replies ----
// Characters before a read reply's data ("R aaaa.nn:") and after it (a blank
// and the checksum).
constexpr std::int16_t kReplyHeadLength = 10;
constexpr std::int16_t kReplyTailLength = 3;
// 1-based position of a read reply's first data character.
constexpr std::int16_t kReplyDataStart = kReplyHeadLength + 1;
// The map reply ends its data with the record count: 4 hex digits.
constexpr std::int16_t kMapCountDigits = 4;

// ---- records ----
// A record starts with two bytes of time count (4 hex digits); its
// characters follow.
constexpr std::int16_t kTimeCountDigits = 4;
