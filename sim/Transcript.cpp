/*
 * Keeps log entries in the order they were added and converts them to text and back. Line and
 * Parse share one fixed layout and must change together, as must Escape and Unescape, which keep a
 * reply with its line ending on a single text line. A round trip loses only the part of a time
 * below a millisecond.
 */
#include "sim/Transcript.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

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
  // Unsigned, so that a byte such as 0x80 is printed as \x80 and not as a sign-extended number.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // Doubled so that a backslash followed by r in the data does not read back as a CR.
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

std::optional<std::string> Transcript::Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // Here i stands on the x, and both digits must lie inside the text.
        if (i + 2 >= text.size()) return std::nullopt;
        const std::string hex(text.substr(i + 1, 2));
        // Checked first because stoi alone would accept a sign or a space as part of the number
        // and throw on other characters.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1])))
          return std::nullopt;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Leaves i on the second digit; the loop's own increment moves past it.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

Result<Transcript> Transcript::Parse(std::string_view text) {
  Transcript t;
  std::size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const Failure notALine{"line " + std::to_string(lineNumber) + " is not a transcript line"};
    // "%8lld.%03lld " then a 4-character marker, then the escaped text.
    const std::size_t dot = line.find('.');
    // Three digits, a space and the marker fill the 8 places after the point, so the text begins
    // at dot + 9 and may be empty. In "       1.234 PC> G" the point is at 8, the marker at 13 and
    // the text at 17.
    if (dot == std::string_view::npos || line.size() < dot + 9) return notALine;
    long long seconds = 0;
    long long millis = 0;
    try {
      seconds = std::stoll(std::string(line.substr(0, dot)));
      millis = std::stoll(std::string(line.substr(dot + 1, 3)));
    } catch (...) {
      return notALine;
    }
    const std::string_view marker = line.substr(dot + 5, 4);
    Direction direction;
    if (marker == "PC> ") {
      direction = Direction::FromPc;
    } else if (marker == "<RD ") {
      direction = Direction::ToPc;
    } else if (marker == "--  ") {
      direction = Direction::Note;
    } else {
      return notALine;
    }
    auto bytes = Unescape(line.substr(dot + 9));
    if (!bytes) return notALine;
    t.Add((seconds * 1000 + millis) * platform::kMillisecond, direction, std::move(*bytes));
  }
  return t;
}

Result<Transcript> Transcript::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{"cannot read the transcript " + path};
  std::ostringstream text;
  text << in.rdbuf();
  Result<Transcript> transcript = Parse(text.str());
  if (!transcript) return Failure{path + ", " + transcript.Error()};
  return transcript;
}

std::string Transcript::Line(const Entry& e) {
  char stamp[48];
  const long long ms = e.time / platform::kMillisecond;
  // The time is cut, not rounded, to milliseconds: 1234 ms prints as 1.234, padded on the left to
  // 8 places before the point.
  std::snprintf(stamp, sizeof stamp, "%8lld.%03lld ", ms / 1000, ms % 1000);
  std::string out = stamp;
  out += e.direction == Direction::FromPc ? "PC> " : e.direction == Direction::ToPc ? "<RD " : "--  ";
  out += Escape(e.text);
  out += '\n';
  return out;
}

std::string Transcript::Text() const {
  std::string out;
  for (const Entry& e : entries_) out += Line(e);
  return out;
}

Result<void> Transcript::WriteFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Failure{"cannot write the transcript to " + path};
  out << Text();
  // Output is buffered, so an error such as a full disk may show only on flushing; without this
  // the check below could miss it.
  out.flush();
  if (!out) return Failure{"cannot write the transcript to " + path};
  return {};
}

}  // namespace sim
