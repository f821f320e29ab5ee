/*
 * Replaces control characters by visible escapes. EscapeForTerminal sets a final line end aside,
 * escapes the rest through EscapeControlCharacters and puts the end back unchanged.
 */
#include "cli/terminal/TerminalText.h"

#include <cstdio>

namespace cli {

std::string EscapeForTerminal(std::string_view line) {
  std::string_view end;
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
    end = line.substr(line.size() - 2);
  } else if (!line.empty() && line.back() == '\n') {
    end = line.substr(line.size() - 1);
  }
  line.remove_suffix(end.size());
  return EscapeControlCharacters(line) + std::string(end);
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and taken for a control
    // character; as unsigned it passes unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      // Room for the backslash, the x, two digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

}  // namespace cli
