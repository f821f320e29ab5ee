// A station's store for the web tests, written through the store's own
// rules: three readers on two devices and two stations, complete, failed and
// running downloads, records stamped in the last hours and days (so the
// charts have bars), and records that hold markup.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "store/Database.h"

namespace webtest {

// A record as the fixture stored it.
struct FixtureRecord {
  std::int64_t reader = 0;
  std::string device;
  std::string station;
  std::int64_t download = 0;
  std::string timestamp;  // YYYY-MM-DDTHH:MM:SS, local time
  std::string data;
};

struct StationFixture {
  std::vector<FixtureRecord> records;  // in the store's order (store, position)
  std::int64_t downloads = 0;
  std::int64_t complete = 0, failed = 0, running = 0;
  std::string markup;  // the record that holds an <img onerror>
};

// Local time `secondsAgo` before `now`, as the records are stamped.
std::string LocalStamp(std::time_t now, long secondsAgo);

// Fills the empty database; `bulk` extra records for reader 303 make a
// store longer than a page of an export.
Result<StationFixture> FillStation(store::Database& db, std::time_t now, int bulk = 0);

}  // namespace webtest
