// Whether a reader program file has the line ends the control reads. The
// control ends a line at CR LF or a lone CR only; a line feed alone is part
// of the line, so a file saved with lone line feeds (as Linux editors save
// text) reads as one long line, which fails in the middle of the exchange,
// after the reader's program has been erased. The program refuses such a
// file before the exchange begins.
#pragma once

#include <string>

#include "platform/base/Result.h"

namespace cli {

// Succeeds when the file has no line feed without a CR before it (or cannot
// be read: the control's own preparation then refuses it); else fails with
// one line saying what is wrong and how to convert the file.
Result<void> CheckProgramFileLineEnds(const std::string& path);

}  // namespace cli
