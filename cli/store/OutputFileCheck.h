// Whether rows of one format may be appended to an --output file: a file
// that already holds rows of the other format (a CSV header where JSON
// lines would go, or JSON lines where CSV would) is refused before the
// exchange starts, so no reader is downloaded into a file no reader of it
// can parse.
#pragma once

#include <string>

#include "platform/base/Result.h"
#include "store/RecordWriter.h"

namespace cli {

// A success when the file is missing, empty or holds rows of `format` (or
// nothing recognisable); otherwise a failure saying why it is refused.
Result<void> CheckOutputFormat(const std::string& path, store::RecordFormat format);

}  // namespace cli
