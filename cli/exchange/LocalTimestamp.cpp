/*
 * Formats the current second through localtime_r and strftime; the 24 characters and their
 * terminator fit the buffer.
 */
#include "cli/exchange/LocalTimestamp.h"

#include <time.h>

namespace cli {

std::string LocalTimestamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

}  // namespace cli
