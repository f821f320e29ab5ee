// Where the rows of one download go: a CSV or JSON lines file, a database,
// or several of them. The exchange goes on after a row only once Write has
// returned true, and the reader is reset only after that, so a row that a
// sink took survives what comes next.
//
//   sink->Write(row)   for every ComInput, in order; a failure: stop the
//                      exchange before the reader is reset
//   sink->Finish(end)  once, when the exchange is over
//
// A sink may take a row before it is durable (a database on a thread of its
// own): then DurableRecords says how many records are, Refusal why no more
// will be, and the exchange must hold its reset until every record it
// delivered is durable (the control's reset hold).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "store/DownloadEnd.h"
#include "store/InputRow.h"

namespace store {

// What a database made of a download's records.
struct Tally {
  std::int64_t download = 0;     // the download's row; 0 for a file
  std::size_t newRecords = 0;    // stored by this download
  std::size_t heldRecords = 0;   // already held from an unfinished earlier download
  std::int64_t supersedes = 0;   // that download; 0 when none
  // The reader ID the store files the records under: the one it reported,
  // else the one sent.
  std::int64_t readerId = 0;
  // How far the reader's clock was off, in minutes (store/ClockDrift.h);
  // nothing when unknown.
  std::optional<std::int64_t> clockDriftMinutes;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Takes the row durably; a failure when it could not.
  virtual Result<void> Write(const InputRow& row) = 0;
  // The exchange is over; a failure when its end could not be recorded.
  virtual Result<void> Finish(const DownloadEnd& end) = 0;
  virtual Tally Counts() const { return {}; }

  // Records of this download that are durable, for a sink that takes rows
  // before they are; nothing for one whose Write returns once they are.
  virtual std::optional<std::size_t> DurableRecords() const { return std::nullopt; }
  // Why this download's rows can no longer be stored; nothing while they can.
  virtual std::optional<std::string> Refusal() const { return std::nullopt; }
  // `changed` is called whenever DurableRecords or Refusal changes.
  virtual void OnDurable(std::function<void()> changed) { static_cast<void>(changed); }
};

}  // namespace store
