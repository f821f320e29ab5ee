// The control's own text type: a run of 8-bit characters ended by a zero
// byte, in a heap block of exactly length + 1 bytes that the string owns
// alone. Positions are 1-based; lengths are unsigned 16-bit counts.
//
// Every measurement of a text (creating from it, copying, assigning,
// appending, Length, comparing, and the text operations) counts its
// characters afresh, and shows "STRLEN ERROR i > 3000" for a text of 3000
// characters or more.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

class DynString;

// Numbers become text through a 32-bit float (every caller passes a whole
// number from a 16-bit or 32-bit integer). A plain char is a character, not a
// number: use AppendChar.
template <typename T>
concept DynStringNumber = std::is_arithmetic_v<T> && !std::same_as<T, char> && !std::same_as<T, bool>;

class DynString {
 public:
  // The empty text (a block of one zero byte).
  DynString();
  // A copy of the text (nullptr counts as the empty text).
  DynString(const char* text);  // NOLINT: implicit, texts are passed as strings everywhere
  // The number text of the number: decimal digits, "-" in front when
  // negative, and the empty text for 0.
  explicit DynString(float number);
  template <DynStringNumber T>
  explicit DynString(T number) : DynString(static_cast<float>(number)) {}
  explicit DynString(char) = delete;
  // A deep copy.
  DynString(const DynString& other);
  // Takes the other's block; the other is left holding none (it counts as empty).
  DynString(DynString&& other) noexcept;
  DynString& operator=(const DynString& other);
  DynString& operator=(DynString&& other) noexcept;
  ~DynString();

  // ---- assignment: replaces the whole text ----
  DynString& Assign(const DynString& other);
  // A text inside this string's own block (a tail of it) is copied before the
  // old block goes.
  DynString& Assign(const char* text);
  DynString& Assign(float number);
  template <DynStringNumber T>
  DynString& Assign(T number) {
    return Assign(static_cast<float>(number));
  }
  DynString& Assign(char) = delete;

  // ---- appending: the text stays as it was when there is no memory ----
  DynString& Append(const DynString& other);
  DynString& Append(const char* text);
  DynString& Append(float number);
  template <DynStringNumber T>
  DynString& Append(T number) {
    return Append(static_cast<float>(number));
  }
  DynString& Append(char) = delete;

  // ---- queries ----
  // A measurement: may show the length warnings.
  std::uint16_t Length() const;
  // The characters, zero-ended; valid until the string next changes.
  const char* Text() const;
  bool IsEmpty() const;
  void Clear();
  // Same length and same bytes; case counts.
  bool Equals(const char* text) const;
  bool Equals(const DynString& other) const;

  // ---- searching ----
  // 1-based position of the first occurrence of pattern, or 0. A start other
  // than 0 searches Mid(start, 0) and counts the position from there.
  std::uint16_t Find(const char* pattern, std::int16_t start = 0) const;
  std::uint16_t Find(const DynString& pattern, std::int16_t start = 0) const;
  std::uint16_t FindChar(char character, std::int16_t start = 0) const;
  // Keeps only what stands before the first carriage return.
  DynString& CutAtCR();

  // ---- substrings (new strings) ----
  // The first n characters; n of 0 or less gives the empty text.
  DynString Left(std::int16_t n) const;
  // The last n characters; n of 0 or less counts as 1.
  DynString Right(std::int16_t n) const;
  // count characters from position start (clamped into the text); a count of
  // 0 or less takes the whole tail.
  DynString Mid(std::int16_t start, std::int16_t count) const;

  // ---- pads, repeats and trims (change the string) ----
  // Padded on the left with copies of pad to at least width, or cut to its
  // first width characters.
  DynString& PadLeft(const char* pad, std::uint16_t width);
  DynString& PadRight(const char* pad, std::uint16_t width);
  // Copies of text put in front until at least count characters were added.
  DynString& Prepend(const char* text, std::uint16_t count);
  // text appended count times (nothing when count is 0 or less).
  DynString& AppendRepeat(const char* text, std::int16_t count);
  // A character of 0 leaves the text as it was.
  DynString& AppendChar(char character);
  DynString& AppendCRLF();
  // n copies of the first character of text.
  DynString& Fill(std::uint16_t n, const char* text);
  // The leading (trailing) run of text's first character removed.
  DynString& TrimLeft(const char* text);
  DynString& TrimRight(const char* text);
  // a-z become A-Z; every other byte stays.
  DynString& ToUpper();

  // ---- conversions ----
  // The text read as a number after its leading "0"s are dropped: white
  // space, a sign, then 0x for base 16, 0 for base 8, else base 10. Beyond
  // the signed 32-bit range it gives the largest or smallest value.
  std::int32_t ToLong() const;
  // The text read in base 16 (white space, sign, optional 0x).
  std::int32_t HexToLong() const;
  // Each pair of hex digits becomes the character it encodes (a pair worth 0
  // adds nothing; a final single digit is ignored).
  DynString& FromHex();
  // A decimal number text becomes the low 16 bits of its value in upper-case
  // hex, an even number of digits and at least two.
  DynString& DecimalToHex();

 private:
  struct NoBlock {};
  // A string holding no block yet (for results built in one piece).
  explicit DynString(NoBlock) {}
  // Takes ownership of a block (nullptr allowed), releasing the old one.
  void Replace(char* block);
  // A new string holding the n characters at p ("ERROR String!!!" and no
  // block when there is no memory).
  static DynString Slice(const char* p, std::uint32_t n);
  // Builds left + right in a new exact block; nullptr when there is no memory
  // or the joined text would not fit a block.
  static char* Join(const char* left, std::uint32_t leftLength, const char* right, std::uint32_t rightLength);

  char* text_ = nullptr;
};

namespace text {
// The length of a zero-ended text as the string measures it: counts up to
// the zero byte, shows "STRLEN ERROR i > 3000" for 3000 characters or more,
// and "STRLEN ERROR i <= 0" (length 65535) when no zero byte comes within
// 65535 bytes. nullptr measures 0.
std::uint16_t MeasureText(const char* text);
}  // namespace text
