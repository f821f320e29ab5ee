// The store's counts for the metrics, read in one go.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace web {

struct StoreTotals {
  std::int64_t records = 0;
  std::map<std::string, std::int64_t> downloadsByOutcome;  // running, complete, failed, stopped
  std::map<std::int64_t, std::int64_t> recordsByReader;
  std::map<std::string, std::string> lastDownloadByDevice;  // its end, or start while running (UTC)
  std::int64_t openStores = 0;  // reader stores not yet closed by a reset
  // Per reader (the ID it reported, else the one sent), the drift of its
  // clock at its last download that read it.
  std::map<std::int64_t, std::int64_t> clockDriftByReader;
};

}  // namespace web
