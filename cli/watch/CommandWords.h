// A hook's command line made the words of its argv, as a POSIX shell splits
// words, but with nothing of the shell beyond that: blanks separate words;
// '...' keeps everything literally; "..." keeps everything but \" \\ \$ \`
// (and a backslash before a line end, which joins lines); a backslash
// outside quotes keeps the next character. Nothing is expanded and
// nothing redirected, so the characters that would make a shell do more
// ($ ` | & ; < > ( )) are refused unless quoted: such a command wants a
// shell, and says so with sh -c '...'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace cli {

Result<std::vector<std::string>> CommandWords(std::string_view command);

}  // namespace cli
