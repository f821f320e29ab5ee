// What the station's pages and API read from a store: pages of downloads
// and records (by cursor, never a whole table), records per hour and per
// day, the readers, and the totals for the metrics. Every statement binds
// its values; a query's parameters never become SQL text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Result.h"
#include "store/Database.h"
#include "store/SqlConnection.h"
#include "web/PeriodCount.h"
#include "web/ReaderSummary.h"
#include "web/RecordCursor.h"
#include "web/RecordQuery.h"
#include "web/StationRecord.h"
#include "web/StoreTotals.h"

namespace web {

class StationQueries {
 public:
  // Keeps the database open while it is read through, however long (an
  // export that streams).
  explicit StationQueries(std::shared_ptr<store::Database> database)
      : database_(std::move(database)), db_(database_->Connection()) {}

  // Up to `limit` downloads, newest first, with ids below `before` (0:
  // from the newest).
  Result<std::vector<store::DownloadSummary>> Downloads(std::int64_t before, std::int64_t limit);

  enum class Order { OldestFirst, NewestFirst };
  // Up to `limit` records that match, after the cursor (oldest first) or
  // before it (newest first); no cursor starts at the first or the last.
  Result<std::vector<StationRecord>> Records(const RecordQuery& query, const std::optional<RecordCursor>& cursor,
                                             Order order, std::int64_t limit);

  // The number of records of each reader whose timestamps begin with each
  // prefix of `prefixLength` characters (13: the hour, 10: the day), for
  // timestamps from `from` up to `to`, by period and reader; periods and
  // readers without records are missing.
  Result<std::vector<PeriodCount>> RecordsPer(std::size_t prefixLength, const std::string& from,
                                              const std::string& to);

  // Every reader the downloads name, by ID.
  Result<std::vector<ReaderSummary>> Readers();

  Result<StoreTotals> Totals();

  // A cheap statement that fails when the database does not answer.
  Result<void> Check();

 private:
  std::shared_ptr<store::Database> database_;
  store::SqlConnection& db_;
};

}  // namespace web
