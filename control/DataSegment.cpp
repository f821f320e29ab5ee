/*
 * Grows the image front to back: the append methods claim space through Reserve, then copy into
 * it, while the Put methods patch bytes already claimed. Wider stores and loads break down into
 * single bytes, so the bounds check against used_ sits in PutByte and Byte alone.
 */
#include "control/DataSegment.h"

#include <cstring>

std::uint16_t DataSegment::Reserve(std::size_t count) {
  // used_ never exceeds kCapacity, so the subtraction cannot wrap; a refused request leaves used_
  // unchanged.
  if (count > kCapacity - used_) return 0;
  const auto offset = static_cast<std::uint16_t>(used_);
  used_ += count;
  return offset;
}

std::uint16_t DataSegment::AppendText(const char* text) {
  const std::size_t length = std::strlen(text);
  const std::uint16_t offset = Reserve(length + 1);
  // The terminator needs no copy, because bytes past used_ are still zero.
  if (offset != 0) std::memcpy(bytes_.data() + offset, text, length);
  return offset;
}

std::uint16_t DataSegment::AppendTexts(std::initializer_list<const char*> texts) {
  // One block holds the whole list, so it is stored entire or not at all: "ab" and "c" take 3 + 2
  // + 1 = 6 bytes.
  std::size_t total = 1;
  for (const char* text : texts) total += std::strlen(text) + 1;
  const std::uint16_t first = Reserve(total);
  if (first == 0) return 0;
  std::size_t at = first;
  for (const char* text : texts) {
    const std::size_t length = std::strlen(text);
    std::memcpy(bytes_.data() + at, text, length);
    at += length + 1;
  }
  return first;
}

std::uint16_t DataSegment::AppendWords(std::initializer_list<std::uint16_t> words) {
  const std::uint16_t first = Reserve(words.size() * 2);
  if (first == 0) return 0;
  std::uint16_t at = first;
  for (std::uint16_t word : words) {
    PutWord(at, word);
    at = static_cast<std::uint16_t>(at + 2);
  }
  return first;
}

void DataSegment::PutByte(std::uint16_t offset, std::uint8_t value) {
  if (offset < used_) bytes_[offset] = value;
}

void DataSegment::PutWord(std::uint16_t offset, std::uint16_t value) {
  // 0x1234 at offset 16 puts 0x34 at 16 and 0x12 at 17.
  PutByte(offset, static_cast<std::uint8_t>(value & 0xFF));
  PutByte(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void DataSegment::PutLong(std::uint16_t offset, std::uint32_t value) {
  PutWord(offset, static_cast<std::uint16_t>(value & 0xFFFF));
  PutWord(static_cast<std::uint16_t>(offset + 2), static_cast<std::uint16_t>(value >> 16));
}

std::uint8_t DataSegment::Byte(std::uint16_t offset) const { return offset < used_ ? bytes_[offset] : 0; }

std::uint16_t DataSegment::Word(std::uint16_t offset) const {
  return static_cast<std::uint16_t>(Byte(offset) | (Byte(static_cast<std::uint16_t>(offset + 1)) << 8));
}

std::uint32_t DataSegment::Long(std::uint16_t offset) const {
  return static_cast<std::uint32_t>(Word(offset)) |
         (static_cast<std::uint32_t>(Word(static_cast<std::uint16_t>(offset + 2))) << 16);
}
