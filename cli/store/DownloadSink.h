// Where one port's downloads go: a download begins when the reader has
// answered, every ComInput is handed over as it arrives and must be durable
// when Write returns (the exchange goes on to reset the reader only after
// that), and the end says how the exchange ended; the counts then tell what
// the store made of its records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Result.h"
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
  // A failure when the download cannot be recorded.
  virtual Result<void> Begin(const DownloadStart& start) = 0;
  // A failure: the row is not stored, and the reader must not be reset.
  virtual Result<void> Write(const store::InputRow& row) = 0;
  // A failure when the end could not be recorded.
  virtual Result<void> End(const store::DownloadEnd& end) = 0;
  // What the store made of the records of the download begun last, also
  // once it ended, whether or not its end was recorded (download 0 when no
  // database keeps it).
  virtual store::Tally Counts() const = 0;
};

}  // namespace cli
