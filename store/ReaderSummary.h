// What a database knows of each reader: the downloads that read it, its
// records, its last download. A reader is the ID it reported of itself, or
// the one the unlock sent when it reported none (as the store files its
// records).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "store/Database.h"

namespace store {

struct ReaderSummary {
  std::int64_t readerId = 0;
  std::string lastSeen;  // the end of its last download (its start while it has none), UTC
  std::string device;    // of its last download
  std::string station;
  std::int64_t downloads = 0;
  std::int64_t complete = 0;
  std::int64_t failed = 0;
  std::int64_t stopped = 0;
  std::int64_t running = 0;  // no end recorded
  std::int64_t recordsHeld = 0;  // in the stores filed under its ID
  std::optional<std::int64_t> lastClockDrift;  // of its last download that knew it
  std::string lastOutcome;  // of its last download
  std::int64_t lastComError = 0;
};

// Every reader of the database, by ID; a failure when it cannot be read.
Result<std::vector<ReaderSummary>> Readers(Database& db);

}  // namespace store
