#include "engine/ReplyCheck.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

// The sum of a text read as pairs of hex digits from its first character (a
// lone last character is ignored). The write check keeps the full 32-bit sum,
// the read check reduces it to 8 bits after every pair; modulo 256 at the end
// both agree.
std::uint32_t SumOfHexPairs(const char* data, std::uint32_t length) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i + 1 < length; i += 2) {
    const char pair[3] = {data[i], data[i + 1], 0};
    sum += static_cast<std::uint32_t>(DynString(pair).HexToLong());
  }
  return sum;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The value of a hex digit, upper or lower case.
std::uint32_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// The number count hex digits from t[at] on spell.
std::uint32_t HexField(const char* t, int at, int count) {
  std::uint32_t value = 0;
  for (int i = at; i < at + count; ++i) value = value * 16 + HexDigitValue(t[i]);
  return value;
}

// "R aaaa.ll" or "W aaaa.ll" in a text's first 9 characters.
bool HasCommandForm(const DynString& text) {
  if (text.Length() < 9) return false;
  const char* t = text.Text();
  if ((t[0] != 'R' && t[0] != 'W') || t[1] != ' ' || t[6] != '.') return false;
  for (const int at : {2, 3, 4, 5, 7, 8}) {
    if (!IsHexDigit(t[at])) return false;
  }
  return true;
}

}  // namespace

bool ReplyIsValid(const DynString& command, const DynString& reply) {
  const DynString head = command.Left(2);
  if (head.Equals("W ")) return WriteReplyIsValid(command, reply) && !ReplyEchoesAnotherCommand(command, reply);
  if (head.Equals("R ")) return ReadReplyIsValid(command, reply) && !ReplyEchoesAnotherCommand(command, reply);
  return reply.Find("T ") > 0 || reply.Find("*") > 0 || reply.Find("Q") > 0;
}

bool ReplyEchoesAnotherCommand(const DynString& command, const DynString& reply) {
  if (!HasCommandForm(reply)) return false;
  // A command without that form ("G", "Z", the unlock) names no address, so
  // an echo of one answers another command.
  if (!HasCommandForm(command)) return true;
  // Compared as numbers: an echo in lower-case digits names the same address.
  // Both have the form, so the address and count fields are hex digits.
  const char* sent = command.Text();
  const char* echo = reply.Text();
  return HexField(sent, 2, 4) != HexField(echo, 2, 4) || HexField(sent, 7, 2) != HexField(echo, 7, 2);
}

bool WriteReplyIsValid(const DynString& command, const DynString& reply) {
  if (reply.FindChar(':') == 0 || command.FindChar(':') == 0) return false;
  // The command's data from character 11 on, with the CR LF it was sent with
  // (that pair reads as 0).
  const DynString data = command.Mid(11, 0);
  const std::uint32_t written = SumOfHexPairs(data.Text(), data.Length()) % 256u;
  const std::int32_t echoed = reply.Mid(11, 0).HexToLong();
  return echoed == static_cast<std::int32_t>(written);
}

bool ReadReplyIsValid(const DynString& /*command*/, const DynString& reply) {
  const std::uint16_t length = reply.Length();
  if (length <= 13) return false;
  if (reply.FindChar(':') != 10) return false;
  // Data: characters 11 to length - 3; then one unexamined character and the
  // two checksum digits.
  const std::uint8_t sum = static_cast<std::uint8_t>(SumOfHexPairs(reply.Text() + 10, length - 13u) & 0xFFu);
  char expected[3];
  std::snprintf(expected, sizeof expected, "%02X", static_cast<unsigned>(sum));
  return reply.Right(2).Equals(expected);
}
