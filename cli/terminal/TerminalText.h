// Rows shown on a terminal: a record may hold any 7-bit character, and a
// control character written to a terminal is a command to it (ESC ] 0; ...
// retitles the window, ESC [ 2 J clears it, a bell rings). On a terminal the
// program shows such characters escaped; files and pipes get the exact
// bytes.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The line with every control character (0x00-0x1F and 0x7F) written as
// \t, \r, \n or \xHH, except the line end it finishes with (CR LF or LF).
std::string EscapeForTerminal(std::string_view line);
// The text with every control character so written, a line end too (for a
// text that must stay on one line, such as a log line's).
std::string EscapeControlCharacters(std::string_view text);

}  // namespace cli
