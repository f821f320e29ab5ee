// Where one port's downloads go: a download begins when the reader has
// answered, every ComInput is handed over as it arrives and must be durable
// when Write returns (the exchange goes on to reset the reader only after
// that), and the end says how the exchange ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/RecordWriter.h"

namespace cli {

struct DownloadStart {
  std::string device;      // the port's name, as the user gave it
  std::uint16_t readerId;  // the ID the unlock carried
};

struct DownloadEnd {
  bool completed = false;          // ComEnd without ComError: the reader was reset and restarted
  bool resetAcknowledged = false;  // the reader confirmed its map reset (completed, or failed after it)
  std::int16_t errorCode = 0;      // ComError's code when not completed
};

// What a finished download added.
struct DownloadCounts {
  std::size_t stored = 0;       // records new to the store
  std::size_t alreadyHeld = 0;  // records an earlier, unfinished download had stored
};

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // False, with `error`, when the download cannot be recorded.
  virtual bool Begin(const DownloadStart& start, std::string& error) = 0;
  // False, with `error`: the row is not stored, and the reader must not be reset.
  virtual bool Write(const RecordRow& row, std::string& error) = 0;
  virtual DownloadCounts End(const DownloadEnd& end) = 0;
};

}  // namespace cli
