#include "cli/terminal/RecordReadEstimate.h"

#include <cstdio>

namespace cli {
namespace {

constexpr std::size_t kLongestLine = 512;  // anything longer is no reply of the reader

std::optional<long> Hex(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// The one line a byte completes, with its line feed (and a CR before it)
// removed; nothing while the line goes on.
std::optional<std::string> Collect(std::string& line, std::uint8_t byte) {
  if (byte != '\n') {
    if (line.size() < kLongestLine) line.push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  std::string whole;
  whole.swap(line);
  const auto cr = whole.find('\r');
  if (cr != std::string::npos) whole.resize(cr);
  return whole;
}

}  // namespace

void RecordReadEstimate::OnBytes(bool sent, const std::uint8_t* bytes, std::size_t count, std::int64_t nowMicros) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sent) {
      if (const auto line = Collect(sending_, bytes[i])) OnCommand(*line);
    } else if (const auto line = Collect(receiving_, bytes[i])) {
      OnReply(*line, nowMicros);
    }
  }
}

void RecordReadEstimate::OnCommand(const std::string& line) {
  command_ = line;
  receiving_.clear();
}

void RecordReadEstimate::OnReply(const std::string& reply, std::int64_t nowMicros) {
  // An R reply: its 10th character is its first colon, then the data, one
  // more character and a checksum of two.
  if (reply.size() <= 13 || reply.find(':') != 9) return;
  if (command_ == "R 0840.02") {
    count_ = Hex(reply.substr(reply.size() - 7, 4));
    return;
  }
  // The block reads follow the data map's; the checksum read ends them.
  if (command_ == "R 0800.42" && count_) {
    reading_ = true;
    return;
  }
  if (!reading_ || command_.size() != 9 || command_.compare(0, 2, "R ") != 0 || command_[6] != '.') return;
  const std::optional<long> address = Hex(command_.substr(2, 4));
  const std::optional<long> size = Hex(command_.substr(7, 2));
  if (!address || !size || *size == 0) return;
  const long end = *address + *size;
  if (end <= used_) return;  // a repeated block
  used_ = end;
  if (usedAtFirst_ < 0) {
    usedAtFirst_ = used_;
    firstAt_ = nowMicros;
  }
  lastAt_ = nowMicros;
  if (used_ >= *count_) reading_ = false;
}

std::optional<std::int64_t> RecordReadEstimate::SecondsLeft() const {
  if (!count_) return std::nullopt;
  const long left = *count_ - used_;
  if (usedAtFirst_ >= 0 && left <= 0) return 0;
  if (usedAtFirst_ < 0 || lastAt_ <= firstAt_ || used_ <= usedAtFirst_) return std::nullopt;
  const double bytesPerMicro = static_cast<double>(used_ - usedAtFirst_) / static_cast<double>(lastAt_ - firstAt_);
  return static_cast<std::int64_t>(static_cast<double>(left) / bytesPerMicro / 1e6 + 0.5);
}

std::string RecordReadEstimate::Words(std::int64_t seconds) {
  char text[32];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  return text;
}

}  // namespace cli
