// The program's exit statuses beyond 0 (done) and 1 (the exchange or the
// store failed).
#pragma once

namespace cli {

// Exit status for bad usage (unknown flag, bad value, unusable input file).
constexpr int kUsageError = 2;
// An exit status is one byte: a code above it cannot be passed on as it is.
constexpr int kHighestExitStatus = 255;

}  // namespace cli
