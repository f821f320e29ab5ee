/*
 * Asks the store for its downloads, records, readers and totals, and turns rows of optional text
 * into typed values. A method writes its SQL with placeholders, binds the values in the same
 * order, runs it on the one shared connection and reads the columns back by position, so a SELECT,
 * its bound values and the code that reads it must change together. A failure comes back as a
 * Result whose text names the store, without the rows read so far. Nothing is kept between calls:
 * paging rests on the id or cursor the caller passes in.
 */
#include "web/StationQueries.h"

#include <limits>

namespace web {

namespace {

using Value = store::SqlConnection::Value;
using Row = store::SqlConnection::Row;

// NULL and empty text count as 0, which suits ids where 0 means none. Other text must begin with a
// number, since std::stoll throws on anything else.
std::int64_t Whole(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  return std::stoll(*text);
}

std::string Text(const std::optional<std::string>& text) { return text.value_or(""); }

// A number that may be NULL: none when it is.
std::optional<std::int64_t> Optional(const std::optional<std::string>& text) {
  // Unlike Whole, this keeps unknown apart from zero: a clock drift of 0 minutes is a measurement,
  // a NULL one is not.
  if (!text || text->empty()) return std::nullopt;
  return std::stoll(*text);
}

// An empty text filter binds NULL, which FilterClause takes as unset.
Value TextOrNull(const std::string& text) { return text.empty() ? Value() : Value(text); }

// The rows of a statement; a failure says what was being done and where:
// "cannot read the downloads in station.db: why".
Result<std::vector<Row>> Rows(store::SqlConnection& db, std::string_view sql, const std::vector<Value>& params,
                              const char* doing) {
  std::vector<Row> rows;
  if (Result<void> read = db.Run(sql, params, &rows); !read)
    return Failure{std::string("cannot ") + doing + " in " + db.Name() + ": " + read.Error()};
  return rows;
}

// The record filters, the same for a page, the API and an export. Each
// binds its value twice: an unset filter binds NULL and matches everything.
std::string FilterClause(const store::SqlConnection& db) {
  // Both functions give the 1-based place of the text in the record, or 0 when it is absent. A
  // percent sign or underscore in the search is plain text here, as it would not be with LIKE.
  const std::string contains = db.Dialect() == store::Dialect::Postgresql ? "strpos(r.data, CAST(? AS TEXT)) > 0"
                                                             : "instr(r.data, CAST(? AS TEXT)) > 0";
  // The time range takes in its start and leaves out its end. A download matches by position
  // within its store, not by which download stored the record: with 20 new and 100 held it matches
  // positions up to 120 of that store, so records stored by earlier downloads come too. The casts
  // give a bound NULL a type.
  return " WHERE (CAST(? AS TEXT) IS NULL OR r.ts >= CAST(? AS TEXT))"
         " AND (CAST(? AS TEXT) IS NULL OR r.ts < CAST(? AS TEXT))"
         " AND (CAST(? AS BIGINT) IS NULL OR s.reader_id = CAST(? AS BIGINT))"
         " AND (CAST(? AS TEXT) IS NULL OR d.device = CAST(? AS TEXT))"
         " AND (CAST(? AS TEXT) IS NULL OR d.station = CAST(? AS TEXT))"
         " AND (CAST(? AS BIGINT) IS NULL OR EXISTS (SELECT 1 FROM downloads rd"
         "  WHERE rd.id = CAST(? AS BIGINT) AND rd.store = r.store"
         "  AND r.position <= rd.records_new + rd.records_held))"
         " AND (CAST(? AS TEXT) IS NULL OR " + contains + ")";
}

// Seven filters give fourteen values, in the order of FilterClause's placeholders; a filter added
// to one must be added to the other at the same place.
void BindFilter(const RecordQuery& q, std::vector<Value>& params) {
  const auto twice = [&](Value v) {
    // The copy goes in first, since the second push moves from v.
    params.push_back(v);
    params.push_back(std::move(v));
  };
  twice(TextOrNull(q.since));
  twice(TextOrNull(q.until));
  twice(q.reader ? Value(*q.reader) : Value());
  twice(TextOrNull(q.device));
  twice(TextOrNull(q.station));
  // Download 0 means no filter, whereas the reader is unset only when it holds no value.
  twice(q.download != 0 ? Value(q.download) : Value());
  twice(TextOrNull(q.text));
}

}  // namespace

Result<std::vector<store::DownloadSummary>> StationQueries::Downloads(std::int64_t before, std::int64_t limit) {
  // Paging goes by id, without an OFFSET: with unbroken ids, a bound of 41 and a limit of 20 give
  // 40 down to 21, and 21 is the next bound. A bound of zero or less becomes the largest 64-bit
  // number. The inner SELECT follows supersedes backwards, to the download that replaced this one.
  const Result<std::vector<Row>> rows = Rows(db_,
      "SELECT d.id, d.reader_id, d.device, d.station, d.started_at, d.ended_at, d.outcome, d.com_error,"
      " d.store_clock, d.reset_acknowledged, d.records_new, d.records_held, d.supersedes,"
      " (SELECT later.id FROM downloads later WHERE later.supersedes = d.id),"
      " d.reported_reader_id, d.clock_drift_minutes"
      " FROM downloads d WHERE d.id < CAST(? AS BIGINT) ORDER BY d.id DESC LIMIT CAST(? AS BIGINT)",
      {before > 0 ? before : std::numeric_limits<std::int64_t>::max(), limit}, "read the downloads");
  if (!rows) return Failure{rows.Error()};
  std::vector<store::DownloadSummary> out;
  for (const Row& r : *rows) {
    // The braces fill DownloadSummary by position, so the SELECT keeps the struct's order. A NULL
    // supersedes, or no later download, reads as 0; the last two columns stay optional.
    out.push_back({Whole(r[0]), Whole(r[1]), Text(r[2]), Text(r[3]), Text(r[4]), Text(r[5]), Text(r[6]),
                   Whole(r[7]), Text(r[8]), Whole(r[9]) != 0, Whole(r[10]), Whole(r[11]), Whole(r[12]),
                   Whole(r[13]), Optional(r[14]), Optional(r[15])});
  }
  return out;
}

Result<std::vector<StationRecord>> StationQueries::Records(const RecordQuery& query,
                                                           const std::optional<RecordCursor>& cursor, Order order,
                                                           std::int64_t limit) {
  // Newest means the highest store id and then the highest position, not the latest timestamp.
  const bool newest = order == Order::NewestFirst;
  const std::string sql =
      "SELECT r.store, r.position, r.download, s.reader_id, s.store_clock, r.ts, r.date_text, r.time_text,"
      " r.data, d.device, d.station FROM records r JOIN stores s ON s.id = r.store"
      " JOIN downloads d ON d.id = r.download" +
      FilterClause(db_) +
      // The cursor's values stay bare: a cast would keep SQLite from
      // seeking the (store, position) index to the cursor, and every page
      // would then read all the records of the store before it.
      (newest ? " AND (r.store, r.position) < (?, ?) ORDER BY r.store DESC, r.position DESC"
              : " AND (r.store, r.position) > (?, ?) ORDER BY r.store, r.position") +
      " LIMIT CAST(? AS BIGINT)";
  std::vector<Value> params;
  BindFilter(query, params);
  // With no cursor the start lies beyond the end in question: (largest, 0) is above every pair
  // with a smaller store id, (0, 0) below every pair with a positive one. Position decides only
  // between equal stores, so (2, 500) comes before (3, 1).
  const RecordCursor from = cursor.value_or(
      newest ? RecordCursor{std::numeric_limits<std::int64_t>::max(), 0} : RecordCursor{0, 0});
  // These follow the filter's fourteen values, as their placeholders follow its clause.
  params.emplace_back(from.store);
  params.emplace_back(from.position);
  params.emplace_back(limit);
  const Result<std::vector<Row>> rows = Rows(db_, sql, params, "read the records");
  if (!rows) return Failure{rows.Error()};
  std::vector<StationRecord> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) {
    out.push_back({{Whole(r[0]), Whole(r[1]), Whole(r[2]), Whole(r[3]), Text(r[4]), Text(r[5]), Text(r[6]),
                    Text(r[7]), Text(r[8]), Text(r[9]), Text(r[10])},
                   Text(r[9]),
                   Text(r[10])});
  }
  return out;
}

// The period is cut from the timestamp's text, so the counts rest on timestamps that share one
// layout and sort as text. The end is left out, so ranges that meet count no record twice.
Result<std::vector<PeriodCount>> StationQueries::RecordsPer(std::size_t prefixLength, const std::string& from,
                                                            const std::string& to) {
  const Result<std::vector<Row>> rows = Rows(db_,
      "SELECT substr(r.ts, 1, CAST(? AS INTEGER)) AS bucket, s.reader_id, COUNT(*) FROM records r"
      " JOIN stores s ON s.id = r.store WHERE r.ts >= CAST(? AS TEXT) AND r.ts < CAST(? AS TEXT)"
      " GROUP BY bucket, s.reader_id ORDER BY bucket, s.reader_id",
      {static_cast<std::int64_t>(prefixLength), from, to}, "count the records");
  if (!rows) return Failure{rows.Error()};
  std::vector<PeriodCount> out;
  for (const Row& r : *rows) out.push_back({Text(r[0]), Whole(r[1]), Whole(r[2])});
  return out;
}

// One statement counts for all readers, then one more for each reader fetches the download with
// its highest id. A download with another outcome, such as running, is in the total but in neither
// outcome count, so those two need not add up to it.
Result<std::vector<ReaderSummary>> StationQueries::Readers() {
  const Result<std::vector<Row>> rows = Rows(db_,
      "SELECT d.reader_id, COUNT(*),"
      " SUM(CASE WHEN d.outcome = 'complete' THEN 1 ELSE 0 END),"
      " SUM(CASE WHEN d.outcome IN ('failed', 'stopped') THEN 1 ELSE 0 END),"
      " (SELECT COUNT(*) FROM records r JOIN stores s ON s.id = r.store WHERE s.reader_id = d.reader_id),"
      " MAX(d.id) FROM downloads d GROUP BY d.reader_id ORDER BY d.reader_id",
      {}, "read the readers");
  if (!rows) return Failure{rows.Error()};
  std::vector<ReaderSummary> out;
  for (const Row& r : *rows) {
    ReaderSummary s{Whole(r[0]), Whole(r[1]), Whole(r[2]), Whole(r[3]), Whole(r[4]), "", "", "", ""};
    const Result<std::vector<Row>> last =
        Rows(db_, "SELECT started_at, device, station, outcome FROM downloads WHERE id = CAST(? AS BIGINT)",
             {Whole(r[5])}, "read the readers");
    if (!last) return Failure{last.Error()};
    // If that row is not found, the four texts stay empty and the counts stand.
    if (!last->empty()) {
      const Row& l = last->front();
      s.lastSeen = Text(l[0]);
      s.lastDevice = Text(l[1]);
      s.lastStation = Text(l[2]);
      s.lastOutcome = Text(l[3]);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The first statement that fails ends the call, so a caller gets all the totals or none. A group
// without rows has no entry in its map, rather than a 0.
Result<StoreTotals> StationQueries::Totals() {
  const auto rows = [&](const char* sql) -> Result<std::vector<Row>> {
    std::vector<Row> out;
    if (Result<void> read = db_.Run(sql, {}, &out); !read)
      return Failure{"cannot count what " + db_.Name() + " holds: " + read.Error()};
    return out;
  };
  StoreTotals t;
  const auto records = rows("SELECT COUNT(*) FROM records");
  if (!records) return Failure{records.Error()};
  t.records = records->empty() ? 0 : Whole((*records)[0][0]);
  const auto outcomes = rows("SELECT outcome, COUNT(*) FROM downloads GROUP BY outcome");
  if (!outcomes) return Failure{outcomes.Error()};
  for (const Row& r : *outcomes) t.downloadsByOutcome[Text(r[0])] = Whole(r[1]);
  const auto readers = rows("SELECT s.reader_id, COUNT(*) FROM records r JOIN stores s ON s.id = r.store"
                            " GROUP BY s.reader_id");
  if (!readers) return Failure{readers.Error()};
  for (const Row& r : *readers) t.recordsByReader[Whole(r[0])] = Whole(r[1]);
  // A download that has not ended counts by its start.
  const auto devices = rows("SELECT device, MAX(COALESCE(ended_at, started_at)) FROM downloads GROUP BY device");
  if (!devices) return Failure{devices.Error()};
  for (const Row& r : *devices) t.lastDownloadByDevice[Text(r[0])] = Text(r[1]);
  const auto open = rows("SELECT COUNT(*) FROM stores WHERE closed_by IS NULL");
  if (!open) return Failure{open.Error()};
  t.openStores = open->empty() ? 0 : Whole((*open)[0][0]);
  // Takes for each reader the drift of its newest download that has one: with 2 at download 5 and
  // NULL at download 8, the answer is 2. The reader is the reported one, or the download's own
  // reader_id where none was reported; both sides of the comparison must choose it alike.
  const auto drift = rows(
      "SELECT COALESCE(d.reported_reader_id, d.reader_id), d.clock_drift_minutes FROM downloads d"
      " WHERE d.clock_drift_minutes IS NOT NULL AND d.id = (SELECT MAX(e.id) FROM downloads e"
      "  WHERE e.clock_drift_minutes IS NOT NULL"
      "  AND COALESCE(e.reported_reader_id, e.reader_id) = COALESCE(d.reported_reader_id, d.reader_id))");
  if (!drift) return Failure{drift.Error()};
  for (const Row& r : *drift) t.clockDriftByReader[Whole(r[0])] = Whole(r[1]);
  return t;
}

Result<void> StationQueries::Check() {
  std::vector<Row> rows;
  // The count itself is ignored. The statement has to reach the downloads table, yet looks up a
  // single id.
  const Result<void> read = db_.Run("SELECT COUNT(*) FROM downloads WHERE id = 0", {}, &rows);
  if (!read) return Failure{db_.Name() + " does not answer: " + read.Error()};
  return {};
}

}  // namespace web
