/*
 * Folds the downloads into one summary per reader ID, held in a map, then adds the record counts
 * from a grouped query. Both reads come before the folding, so a failure of either returns no
 * partial list.
 */
#include "store/ReaderSummary.h"

#include <map>

namespace store {

Result<std::vector<ReaderSummary>> Readers(Database& db) {
  const Result<std::vector<DownloadSummary>> downloads = db.Downloads();
  if (!downloads) return Failure{downloads.Error()};
  std::vector<SqlConnection::Row> held;
  if (const Result<void> read = db.Connection().Run(
          "SELECT s.reader_id, COUNT(*) FROM records r JOIN stores s ON s.id = r.store GROUP BY s.reader_id", {}, &held);
      !read)
    return Failure{"cannot read the records in " + db.Name() + ": " + read.Error()};

  std::map<std::int64_t, ReaderSummary> readers;
  // Oldest first: each download's facts replace the last one's.
  for (const DownloadSummary& d : *downloads) {
    const std::int64_t id = d.reportedReaderId.value_or(d.readerId);
    ReaderSummary& r = readers[id];
    r.readerId = id;
    r.lastSeen = d.endedAt.empty() ? d.startedAt : d.endedAt;
    r.device = d.device;
    r.station = d.station;
    ++r.downloads;
    if (d.outcome == "complete") ++r.complete;
    else if (d.outcome == "failed") ++r.failed;
    else if (d.outcome == "stopped") ++r.stopped;
    else ++r.running;
    // A download without a known drift keeps the earlier value: 3, then nothing, leaves 3.
    if (d.clockDriftMinutes) r.lastClockDrift = d.clockDriftMinutes;
    r.lastOutcome = d.outcome;
    r.lastComError = d.comError;
  }
  for (const SqlConnection::Row& row : held) {
    if (!row[0] || !row[1]) continue;
    const std::int64_t id = std::stoll(*row[0]);
    // Only downloads create entries: counts for an ID without one are dropped, and a reader
    // without a count keeps 0.
    if (auto it = readers.find(id); it != readers.end()) it->second.recordsHeld = std::stoll(*row[1]);
  }
  std::vector<ReaderSummary> out;
  // The map iterates by ascending ID, which orders the result.
  for (auto& [id, r] : readers) out.push_back(std::move(r));
  return out;
}

}  // namespace store
