// What the store knows of one reader: its downloads and records, and where
// and how it was last downloaded.
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct ReaderSummary {
  std::int64_t reader = 0;
  std::int64_t downloads = 0;
  std::int64_t complete = 0;
  std::int64_t failed = 0;  // failed or stopped
  std::int64_t records = 0;
  std::string lastSeen;  // the last download's start (UTC)
  std::string lastDevice;
  std::string lastStation;
  std::string lastOutcome;
};

}  // namespace web
