// An image of the library's data segment: the bytes the host reads the
// control model and its records from. Every reference inside the image is a
// 16-bit offset into it, little-endian, as the host expects; offset 0 is the
// null reference, so nothing is laid out in the first bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

class DataSegment {
 public:
  static constexpr std::size_t kCapacity = 2048;
  // The first offset handed out; the bytes below stay 0.
  static constexpr std::uint16_t kFirstOffset = 16;

  DataSegment() = default;
  DataSegment(const DataSegment&) = delete;
  DataSegment& operator=(const DataSegment&) = delete;

  // Appends `count` zero bytes; their offset, or 0 when the image is full.
  std::uint16_t Reserve(std::size_t count);
  // Appends a zero-terminated text; its offset, or 0 when the image is full.
  std::uint16_t AppendText(const char* text);
  // Appends consecutive zero-terminated texts and one empty text after them;
  // the offset of the first, or 0 when the image is full.
  std::uint16_t AppendTexts(std::initializer_list<const char*> texts);
  // Appends 16-bit words; the offset of the first, or 0 when full.
  std::uint16_t AppendWords(std::initializer_list<std::uint16_t> words);

  // Little-endian stores and loads; out-of-range offsets are ignored (stores)
  // or read as 0 (loads).
  void PutByte(std::uint16_t offset, std::uint8_t value);
  void PutWord(std::uint16_t offset, std::uint16_t value);
  void PutLong(std::uint16_t offset, std::uint32_t value);
  std::uint8_t Byte(std::uint16_t offset) const;
  std::uint16_t Word(std::uint16_t offset) const;
  std::uint32_t Long(std::uint16_t offset) const;

  const std::uint8_t* Base() const { return bytes_.data(); }
  const std::uint8_t* At(std::uint16_t offset) const { return bytes_.data() + offset; }
  // The bytes in use, from offset 0.
  std::size_t Size() const { return used_; }

 private:
  std::array<std::uint8_t, kCapacity> bytes_{};
  std::size_t used_ = kFirstOffset;
};
