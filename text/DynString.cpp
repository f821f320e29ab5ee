#include "text/DynString.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "text/TextAllocator.h"

namespace {

// What a string without a block reads as.
const char kNoText[1] = {0};

// A measurement counts with a 16-bit counter that includes the zero byte;
// above this count the text is long enough to warn about.
constexpr std::uint16_t kWarnCount = 3000;

void ShowPlainBox(const char* message) { MessageBox(0, message, "", MB_OK); }

void ReportNoMemory() { ShowPlainBox("ERROR String!!!"); }

// A new exact block holding the n characters at p; nullptr without memory.
char* CopyBlock(const char* p, std::uint32_t n) {
  char* block = text::AllocateTextBlock(static_cast<std::size_t>(n) + 1);
  if (block) {
    if (n > 0) std::memcpy(block, p, n);
    block[n] = 0;
  }
  return block;
}

// The number text of a whole number; only whole numbers reach it, anything
// else is cut towards zero first, and a value that is not a number at all
// gives the empty text.
void FormatNumber(float number, char (&out)[48]) {
  out[0] = 0;
  if (!std::isfinite(number)) return;
  const double whole = std::trunc(static_cast<double>(number));
  if (whole == 0.0) return;  // zero is the empty text
  std::snprintf(out, sizeof out, "%.0f", whole);
}

}  // namespace

namespace text {

std::uint16_t MeasureText(const char* text) {
  if (!text) return 0;
  // The counter includes the zero byte and wraps to 0 when none comes within
  // 65535 bytes, so no more than that many are looked at (strnlen reads no
  // byte past the first zero).
  const std::size_t length = strnlen(text, 0xFFFF);
  if (length == 0xFFFF) {
    ShowPlainBox("STRLEN ERROR i <= 0");
    return 0xFFFF;
  }
  if (length + 1 > kWarnCount) ShowPlainBox("STRLEN ERROR i > 3000");
  return static_cast<std::uint16_t>(length);
}

}  // namespace text

DynString::DynString() {
  text_ = CopyBlock(kNoText, 0);
  if (!text_) ReportNoMemory();
}

DynString::DynString(const char* text) {
  const char* source = text ? text : kNoText;
  text_ = CopyBlock(source, text::MeasureText(source));
  if (!text_) ReportNoMemory();
}

DynString::DynString(float number) {
  char digits[48];
  FormatNumber(number, digits);
  text_ = CopyBlock(digits, static_cast<std::uint32_t>(std::strlen(digits)));
  if (!text_) ReportNoMemory();
}

DynString::DynString(const DynString& other) {
  text_ = CopyBlock(other.Text(), other.Length());
  if (!text_) ReportNoMemory();
}

DynString::DynString(DynString&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

DynString& DynString::operator=(const DynString& other) { return Assign(other); }

DynString& DynString::operator=(DynString&& other) noexcept {
  if (this != &other) {
    text::ReleaseTextBlock(text_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

DynString::~DynString() { text::ReleaseTextBlock(text_); }

void DynString::Replace(char* block) {
  text::ReleaseTextBlock(text_);
  text_ = block;
}

DynString DynString::Slice(const char* p, std::uint32_t n) {
  DynString result{NoBlock{}};
  result.Replace(CopyBlock(p, n));
  if (!result.text_) ReportNoMemory();
  return result;
}

char* DynString::Join(const char* left, std::uint32_t leftLength, const char* right, std::uint32_t rightLength) {
  const std::uint32_t total = leftLength + rightLength;
  if (total + 1 > text::kMaxTextBlock) return nullptr;
  char* block = text::AllocateTextBlock(total + 1);
  if (!block) return nullptr;
  if (leftLength > 0) std::memcpy(block, left, leftLength);
  if (rightLength > 0) std::memcpy(block + leftLength, right, rightLength);
  block[total] = 0;
  return block;
}

DynString& DynString::Assign(const DynString& other) {
  if (&other == this) return *this;
  Replace(CopyBlock(other.Text(), other.Length()));
  if (!text_) ReportNoMemory();
  return *this;
}

DynString& DynString::Assign(const char* text) {
  const char* source = text ? text : kNoText;
  // The copy is made before the old block goes: the text may be a tail of it.
  Replace(CopyBlock(source, text::MeasureText(source)));
  if (!text_) ReportNoMemory();
  return *this;
}

DynString& DynString::Assign(float number) {
  char digits[48];
  FormatNumber(number, digits);
  return Assign(static_cast<const char*>(digits));
}

DynString& DynString::Append(const DynString& other) { return Append(other.Text()); }

DynString& DynString::Append(const char* text) {
  const char* source = text ? text : kNoText;
  const std::uint16_t ownLength = Length();
  const std::uint16_t addedLength = text::MeasureText(source);
  if (char* joined = Join(Text(), ownLength, source, addedLength)) Replace(joined);
  return *this;
}

DynString& DynString::Append(float number) {
  char digits[48];
  FormatNumber(number, digits);
  return Append(static_cast<const char*>(digits));
}

std::uint16_t DynString::Length() const { return text::MeasureText(Text()); }

const char* DynString::Text() const { return text_ ? text_ : kNoText; }

bool DynString::IsEmpty() const { return Text()[0] == 0; }

void DynString::Clear() { Assign(""); }

bool DynString::Equals(const char* text) const {
  const char* other = text ? text : kNoText;
  const std::uint16_t length = Length();
  if (length != text::MeasureText(other)) return false;
  // the ending zero byte is compared too
  return std::memcmp(Text(), other, static_cast<std::size_t>(length) + 1) == 0;
}

bool DynString::Equals(const DynString& other) const { return Equals(other.Text()); }
