// The reply checks on any command and any reply line. The input: one byte
// choosing the command's head ("W ", "R ", "I ", "Z", "G" or none), the rest
// of the command up to the first line feed, then the reply. Besides surviving
// every input, the read check must agree with a plain restatement of its
// rule wherever the reply's data is made of upper-case hex digits only, and a
// read or write reply is valid exactly when its own check passes and it
// echoes no other command.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/ReplyCheck.h"
#include "platform/dialogs/MessageBox.h"
#include "text/DynString.h"

namespace {

const char* const kHeads[] = {"W ", "R ", "I ", "Z", "G", ""};

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The read check for a reply whose data characters are all upper-case hex
// digits: longer than 13, its first ":" at position 10, and its last two
// characters the 8-bit sum of the data pairs in upper-case hex.
bool ExpectedReadCheck(const std::string& reply) {
  if (reply.size() <= 13) return false;
  if (reply.find(':') != 9) return false;
  const std::string data = reply.substr(10, reply.size() - 13);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) sum += HexValue(data[i]) * 16 + HexValue(data[i + 1]);
  char expected[3];
  std::snprintf(expected, sizeof expected, "%02X", sum & 0xFF);
  return reply.substr(reply.size() - 2) == expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    return true;
  }();
  (void)quiet;
  if (size == 0) return -1;
  std::string command = kHeads[data[0] % std::size(kHeads)];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = rest.find('\n');
  command += rest.substr(0, split);
  std::string reply = split == std::string::npos ? std::string() : rest.substr(split + 1);
  // The texts are C strings: what follows a zero byte is not part of them.
  command = command.c_str();
  reply = reply.c_str();

  DynString sent(command.c_str());
  sent.AppendCRLF();
  DynString line(reply.c_str());
  line.CutAtCR();
  const std::string cut = line.Text();

  const bool any = ReplyIsValid(sent, line);
  const bool write = WriteReplyIsValid(sent, line);
  const bool read = ReadReplyIsValid(sent, line);
  const bool echoesAnother = ReplyEchoesAnotherCommand(sent, line);
  if (command.rfind("W ", 0) == 0 && any != (write && !echoesAnother)) __builtin_trap();
  if (command.rfind("R ", 0) == 0 && any != (read && !echoesAnother)) __builtin_trap();

  bool plainData = cut.size() > 13;
  for (std::size_t i = 10; plainData && i + 3 < cut.size(); ++i) plainData = IsUpperHex(cut[i]);
  if (plainData && read != ExpectedReadCheck(cut)) __builtin_trap();
  return 0;
}
