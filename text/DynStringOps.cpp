// Searching, substrings, pads, trims, case and number conversions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/DynString.h"
#include "text/TextAllocator.h"

namespace {

// Value of a digit in any base up to 36; 99 for a byte that is no digit.
int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// White space as the C library's number reading skips it in the "C" locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a number the way the C library's strtol does: white space, an
// optional sign, then digits of the base (base 0: 0x/0X for 16, a leading 0
// for 8, else 10; base 16 takes an optional 0x/0X). Stops at the first byte
// that is not a digit; no digits give 0; beyond the signed 32-bit range the
// result is the largest or smallest value.
std::int32_t ReadNumber(const char* text, int base) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
  if (base == 0) {
    if (hexPrefix) {
      base = 16;
      p += 2;
    } else {
      base = (p[0] == '0') ? 8 : 10;
    }
  } else if (base == 16 && hexPrefix) {
    p += 2;
  }
  // Accumulated in 64 bits and held just past the 32-bit range once it gets
  // there, so any run of digits is read without overflow.
  constexpr std::int64_t kCap = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (int digit; (digit = DigitValue(*p)) < base; ++p) {
    magnitude = magnitude * base + digit;
    if (magnitude > kCap) magnitude = kCap;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Copies needed to reach at least `needed` characters from a piece of
// `pieceLength` (> 0) characters.
std::uint32_t CopiesFor(std::uint32_t needed, std::uint32_t pieceLength) {
  return (needed + pieceLength - 1) / pieceLength;
}

// Fills `out` with `copies` copies of the piece.
void Repeat(char* out, const char* piece, std::uint32_t pieceLength, std::uint32_t copies) {
  for (std::uint32_t i = 0; i < copies; ++i) std::memcpy(out + i * pieceLength, piece, pieceLength);
}

// A new block for a text of `length` characters, its ending zero in place;
// nullptr without memory or when the text would not fit a block.
char* NewBlock(std::uint32_t length) {
  if (length + 1 > text::kMaxTextBlock) return nullptr;
  char* block = text::AllocateTextBlock(length + 1);
  if (block) block[length] = 0;
  return block;
}

}  // namespace

// ---- searching --------------------------------------------------------------

std::uint16_t DynString::Find(const char* pattern, std::int16_t start) const {
  const char* needle = pattern ? pattern : "";
  // A start other than 0 searches a copy of the tail from there.
  DynString tail = (start != 0) ? Mid(start, 0) : DynString(NoBlock{});
  const DynString& subject = (start != 0) ? tail : *this;
  const std::uint16_t needleLength = text::MeasureText(needle);
  const std::uint16_t subjectLength = subject.Length();
  if (needleLength == subjectLength) return subject.Equals(needle) ? 1 : 0;
  if (needleLength == 0 || subjectLength == 0 || needleLength > subjectLength) return 0;
  const char* hay = subject.Text();
  for (std::uint32_t p = 0; p + needleLength <= subjectLength; ++p) {
    if (std::memcmp(hay + p, needle, needleLength) == 0) return static_cast<std::uint16_t>(p + 1);
  }
  return 0;
}

std::uint16_t DynString::Find(const DynString& pattern, std::int16_t start) const {
  return Find(pattern.Text(), start);
}

std::uint16_t DynString::FindChar(char character, std::int16_t start) const {
  const char pattern[2] = {character, 0};
  return Find(pattern, start);
}

DynString& DynString::CutAtCR() {
  const std::uint16_t p = FindChar('\r');
  if (p > 0) {
    if (char* block = NewBlock(p - 1u)) {
      std::memcpy(block, Text(), p - 1u);
      Replace(block);
    }
  }
  return *this;
}

// ---- substrings ---------------------------------------------------------------

DynString DynString::Left(std::int16_t n) const {
  const std::uint16_t length = Length();
  if (n <= 0 || length == 0) return Slice(Text(), 0);
  const std::uint32_t count = static_cast<std::uint32_t>(n) < length ? static_cast<std::uint32_t>(n) : length;
  return Slice(Text(), count);
}

DynString DynString::Right(std::int16_t n) const {
  const std::uint16_t length = Length();
  if (length == 0) return Slice(Text(), 0);
  std::uint32_t count = n <= 0 ? 1u : static_cast<std::uint32_t>(n);
  if (count > length) count = length;
  return Slice(Text() + (length - count), count);
}

DynString DynString::Mid(std::int16_t start, std::int16_t count) const {
  const std::int32_t length = Length();
  if (length == 0) return Slice(Text(), 0);
  // Worked in 32 bits: start + count cannot wrap.
  std::int32_t from = start < 1 ? 1 : start;
  if (from > length) from = length;
  std::int32_t take = count;
  if (from + take > length) take = length - from + 1;
  const std::int32_t tail = length - from + 1;
  return Slice(Text() + (from - 1), static_cast<std::uint32_t>(take > 0 ? take : tail));
}

// ---- pads, repeats and trims ------------------------------------------------------
// When memory runs out (or the result would pass the largest block) these
// leave the text as it was.

DynString& DynString::PadLeft(const char* pad, std::uint16_t width) {
  const std::uint16_t length = Length();
  if (length >= width) {
    if (char* block = NewBlock(width)) {
      std::memcpy(block, Text(), width);  // the left part remains
      Replace(block);
    }
    return *this;
  }
  const std::uint16_t padLength = text::MeasureText(pad);
  if (padLength == 0) return *this;  // no copy of an empty pad would ever widen it
  const std::uint32_t prefix = CopiesFor(width - length, padLength) * padLength;
  if (char* block = NewBlock(prefix + length)) {
    Repeat(block, pad, padLength, prefix / padLength);
    std::memcpy(block + prefix, Text(), length);
    Replace(block);
  }
  return *this;
}

DynString& DynString::PadRight(const char* pad, std::uint16_t width) {
  const std::uint16_t length = Length();
  if (length >= width) {
    if (char* block = NewBlock(width)) {
      std::memcpy(block, Text(), width);
      Replace(block);
    }
    return *this;
  }
  const std::uint16_t padLength = text::MeasureText(pad);
  if (padLength == 0) return *this;
  const std::uint32_t suffix = CopiesFor(width - length, padLength) * padLength;
  if (char* block = NewBlock(length + suffix)) {
    std::memcpy(block, Text(), length);
    Repeat(block + length, pad, padLength, suffix / padLength);
    Replace(block);
  }
  return *this;
}

DynString& DynString::Prepend(const char* text, std::uint16_t count) {
  const std::uint16_t length = Length();
  const std::uint16_t pieceLength = text::MeasureText(text);
  if (count == 0 || pieceLength == 0) return *this;
  const std::uint32_t prefix = CopiesFor(count, pieceLength) * pieceLength;
  if (char* block = NewBlock(prefix + length)) {
    Repeat(block, text, pieceLength, prefix / pieceLength);
    std::memcpy(block + prefix, Text(), length);
    Replace(block);
  }
  return *this;
}

DynString& DynString::AppendRepeat(const char* text, std::int16_t count) {
  if (count <= 0) return *this;
  const std::uint16_t length = Length();
  const std::uint16_t pieceLength = text::MeasureText(text);
  if (pieceLength == 0) return *this;
  const std::uint32_t copies = static_cast<std::uint32_t>(count);
  if (char* block = NewBlock(length + copies * pieceLength)) {
    std::memcpy(block, Text(), length);
    Repeat(block + length, text, pieceLength, copies);
    Replace(block);
  }
  return *this;
}

DynString& DynString::AppendChar(char character) {
  const char piece[2] = {character, 0};
  return Append(piece);  // a zero byte is the empty text
}

DynString& DynString::AppendCRLF() { return Append("\r\n"); }

DynString& DynString::Fill(std::uint16_t n, const char* text) {
  const char first = (text::MeasureText(text) > 0) ? text[0] : 0;
  const std::uint32_t length = (first == 0) ? 0 : n;
  if (char* block = NewBlock(length)) {
    std::memset(block, first, length);
    Replace(block);
  }
  return *this;
}

DynString& DynString::TrimLeft(const char* text) {
  const std::uint16_t length = Length();
  if (text::MeasureText(text) == 0 || length == 0) return *this;
  const char c = text[0];
  std::uint32_t skip = 0;
  while (skip < length && Text()[skip] == c) ++skip;
  if (skip == 0) return *this;
  if (char* block = NewBlock(length - skip)) {
    std::memcpy(block, Text() + skip, length - skip);
    Replace(block);
  }
  return *this;
}

DynString& DynString::TrimRight(const char* text) {
  const std::uint16_t length = Length();
  if (text::MeasureText(text) == 0 || length == 0) return *this;
  const char c = text[0];
  std::uint32_t keep = length;
  while (keep > 0 && Text()[keep - 1] == c) --keep;
  if (keep == length) return *this;
  if (char* block = NewBlock(keep)) {
    std::memcpy(block, Text(), keep);
    Replace(block);
  }
  return *this;
}

DynString& DynString::ToUpper() {
  if (!text_) return *this;
  const std::uint16_t length = Length();
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text_[i] >= 'a' && text_[i] <= 'z') text_[i] = static_cast<char>(text_[i] - 32);
  }
  return *this;
}

// ---- conversions --------------------------------------------------------------------

std::int32_t DynString::ToLong() const {
  // Leading zeros go first, so 08 and 09 read as decimal and 0x1F as 0.
  const std::uint16_t length = Length();
  std::uint32_t skip = 0;
  while (skip < length && Text()[skip] == '0') ++skip;
  return ReadNumber(Text() + skip, 0);
}

std::int32_t DynString::HexToLong() const {
  Length();  // measured like every text the operations read
  return ReadNumber(Text(), 16);
}

DynString& DynString::FromHex() {
  const std::uint16_t length = Length();
  // At most one character for each pair: built in one block, then cut to size.
  char* bytes = NewBlock(length / 2u);
  if (!bytes) return *this;
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i + 1 < length; i += 2) {
    const char pair[3] = {Text()[i], Text()[i + 1], 0};
    const char byte = static_cast<char>(ReadNumber(pair, 16) & 0xFF);
    if (byte != 0) bytes[out++] = byte;  // a pair worth 0 adds nothing
  }
  char* block = NewBlock(out);
  if (block) {
    std::memcpy(block, bytes, out);
    Replace(block);
  }
  text::ReleaseTextBlock(bytes);
  return *this;
}

DynString& DynString::DecimalToHex() {
  const std::uint32_t low = static_cast<std::uint32_t>(ToLong()) & 0xFFFFu;
  char digits[8];
  // At least two digits, and always an even number of them: "0" goes in front of 3.
  const int count = std::snprintf(digits, sizeof digits, "%s%.2X", low > 0xFFu && low <= 0xFFFu ? "0" : "",
                                  static_cast<unsigned>(low));
  if (char* block = NewBlock(static_cast<std::uint32_t>(count))) {
    std::memcpy(block, digits, static_cast<std::size_t>(count));
    Replace(block);
  }
  return *this;
}
