// Where one port's downloads go: a download begins when the reader has
// answered, every ComInput is handed over as it arrives and must be durable
// when Write returns (the exchange goes on to reset the reader only after
// that), and the end says how the exchange ended and what the store made of
// its records.
#pragma once

#include <cstdint>
#include <string>

#include "store/DownloadEnd.h"
#include "store/InputRow.h"
#include "store/RecordSink.h"

namespace cli {

struct DownloadStart {
  std::string device;     // the port's name, as the user gave it
  std::int64_t readerId;  // the ID the unlock carried
};

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // False, with `error`, when the download cannot be recorded.
  virtual bool Begin(const DownloadStart& start, std::string& error) = 0;
  // False, with `error`: the row is not stored, and the reader must not be reset.
  virtual bool Write(const store::InputRow& row, std::string& error) = 0;
  // False, with `error`, when the end could not be recorded; the tally
  // either way (download 0 when no database keeps it).
  virtual bool End(const store::DownloadEnd& end, store::Tally& tally, std::string& error) = 0;
};

}  // namespace cli
