#include "sim/Transcript.h"

#include <cstdio>
#include <fstream>

namespace sim {

void Transcript::Add(platform::Micros time, Direction direction, std::string text) {
  entries_.push_back({time, direction, std::move(text)});
}

std::vector<std::string> Transcript::Commands() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    if (e.direction == Direction::FromPc) out.push_back(e.text);
  }
  return out;
}

std::vector<std::string> Transcript::Replies() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    if (e.direction == Direction::ToPc) out.push_back(e.text);
  }
  return out;
}

std::string Transcript::Escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Transcript::Text() const {
  std::string out;
  for (const Entry& e : entries_) {
    char stamp[48];
    const long long ms = e.time / platform::kMillisecond;
    std::snprintf(stamp, sizeof stamp, "%8lld.%03lld ", ms / 1000, ms % 1000);
    out += stamp;
    out += e.direction == Direction::FromPc ? "PC> " : e.direction == Direction::ToPc ? "<RD " : "--  ";
    out += Escape(e.text);
    out += '\n';
  }
  return out;
}

std::string Transcript::WriteFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write the transcript to " + path;
  out << Text();
  out.flush();
  if (!out) return "cannot write the transcript to " + path;
  return {};
}

}  // namespace sim
