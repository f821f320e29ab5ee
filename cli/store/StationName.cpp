/*
 * Reads the host name into a zeroed buffer whose last byte gethostname never gets, so the text is
 * always terminated.
 */
#include "cli/store/StationName.h"

#include <unistd.h>

namespace cli {

std::string StationName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace cli
