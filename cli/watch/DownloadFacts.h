// What a hook of `orvik watch` is told about one port's event: a download
// that is committed, or a port that needs attention. The watch hands these
// to the hook's program in its environment (HookRunner::Environment).
#pragma once

#include <cstdint>
#include <string>

namespace cli {

struct DownloadFacts {
  std::string device;           // the port's device as the user gave it
  std::int64_t readerId = 0;    // the ID the reader reported, else the one the unlock sent
  std::int64_t download = 0;    // the download's row in the database; 0 without one
  std::string result;           // "stored", "failed", "stopped" or "needs attention"
  std::size_t recordsNew = 0;   // records stored by this download
  std::size_t recordsHeld = 0;  // records already held from an unfinished earlier one
  std::string store;            // where the records go, any password masked
  // Only for a port that needs attention:
  std::string cause;            // the last failure, in words
  int failuresInARow = 0;
};

}  // namespace cli
