/*
 * Opens a SQLite file or a PostgreSQL database behind one SqlConnection, and starts, lists and
 * exports downloads over it. Connect picks the backend and settles the schema; Open and Reopen
 * both go through it, so a reopened database is set up like the first. StartSink makes sure the
 * connection still reaches the named database, adds the download's row and hands the sink a share
 * of the connection. Downloads and Records only read, turning text columns into structs.
 */
#include "store/Database.h"

#include <ctime>

#include "store/DatabaseSink.h"
#include "store/PostgresConnection.h"
#include "store/Schema.h"
#include "store/SqliteConnection.h"

namespace store {

namespace {

// NULL and empty text both become 0, which the summaries use for "none". Where 0 and absent must
// stay apart, the caller tests the column first, as Downloads does for the reported ID and the
// drift.
std::int64_t Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  return std::stoll(*text);
}

}  // namespace

// Every field has a fixed width, largest unit first, so these texts sort in time order.
// ClockDriftMinutes parses the same form.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Only parses the address; no connection is made.
std::optional<std::string> Database::AddressWarning(const std::string& target) {
  if (!PostgresAddress::Names(target)) return std::nullopt;
  return PostgresConnection::AddressWarning(PostgresAddress(target));
}

Result<Database::Connected> Database::Connect(const std::string& target, Access access, int stopFd) {
  std::unique_ptr<SqlConnection> connection;
  if (PostgresAddress::Names(target)) {
    Result<std::unique_ptr<PostgresConnection>> opened = PostgresConnection::Open(PostgresAddress(target), access, stopFd);
    if (!opened) return Failure{opened.Error()};
    connection = std::move(*opened);
  } else {
    Result<std::unique_ptr<SqliteConnection>> opened = SqliteConnection::Open(target, access);
    if (!opened) return Failure{opened.Error()};
    connection = std::move(*opened);
  }
  // After CreateSchema succeeds, the tables count as the current version. A database opened only
  // to read keeps the version CheckSchema found, and Since uses it to leave out columns those
  // tables lack.
  std::int64_t version = kSchemaVersion;
  if (access == Access::ReadOnly) {
    const Result<std::int64_t> schema = CheckSchema(*connection);
    if (!schema) return Failure{"cannot read " + connection->Name() + ": " + schema.Error()};
    version = *schema;
  } else if (const Result<void> schema = CreateSchema(*connection); !schema) {
    return Failure{"cannot set up the tables in " + connection->Name() + ": " + schema.Error()};
  }
  return Connected{std::move(connection), version};
}

Result<std::unique_ptr<Database>> Database::Open(const std::string& target, Access access, int stopFd) {
  Result<Connected> connected = Connect(target, access, stopFd);
  if (!connected) return Failure{connected.Error()};
  auto db = std::make_unique<Database>(std::move(connected->connection), target, access, stopFd);
  db->schemaVersion_ = connected->schemaVersion;
  return db;
}

Result<void> Database::Reopen() {
  Result<Connected> connected = Connect(target_, access_, stopFd_);
  if (!connected) return Failure{connected.Error()};
  // Replaced only once the new connection is ready, so a failed Reopen leaves the old one in use.
  // Sinks started earlier hold their own share of the old connection, which lives until the last
  // of them lets go.
  db_ = std::move(connected->connection);
  schemaVersion_ = connected->schemaVersion;
  if (lockWait_) db_->SetLockWait(*lockWait_);
  return {};
}

void Database::SetLockWait(std::chrono::milliseconds wait) {
  // Remembered as well as applied, because the wait belongs to the connection and a new one starts
  // without it.
  lockWait_ = wait;
  db_->SetLockWait(wait);
}

Result<std::unique_ptr<RecordSink>> Database::StartDownload(const DownloadStart& start) {
  Result<std::unique_ptr<DatabaseSink>> sink = StartSink(start);
  if (!sink) return Failure{sink.Error()};
  return std::unique_ptr<RecordSink>(std::move(*sink));
}

Result<std::unique_ptr<DatabaseSink>> Database::StartSink(const DownloadStart& start) {
  // Checked before anything is written, so that the new row goes into the database now at that
  // name and not into a file that was moved or deleted.
  if (const Result<void> here = db_->StillAtItsName(); !here) {
    if (const Result<void> reopened = Reopen(); !reopened)
      return Failure{here.Error() + "; opening it again: " + reopened.Error()};
  }
  // Must come before the INSERT: the new row is also "running" for this station and device, and
  // EndUnended would mark it failed.
  if (start.deviceLocked) {
    if (const Result<void> ended = EndUnended(start.station, start.device); !ended) return Failure{ended.Error()};
  }
  std::vector<SqlConnection::Row> rows;
  const Result<void> added = db_->Run("INSERT INTO downloads (reader_id, device, station, started_at, outcome)"
                                      " VALUES (?, ?, ?, ?, 'running') RETURNING id",
                                      {start.readerId, start.device, start.station, UtcNow()}, &rows);
  // A statement that succeeds but returns no row is a failure too, since the sink needs the id for
  // all its later updates.
  if (!added || rows.empty())
    return Failure{"cannot add the download to " + db_->Name() + ": " +
                   (added ? std::string("the database gave it no id") : added.Error())};
  return std::make_unique<DatabaseSink>(db_, Number(rows[0][0]), start.readerId);
}

Result<void> Database::EndUnended(const std::string& station, const std::string& device) {
  const Result<void> ended =
      db_->Run("UPDATE downloads SET outcome = 'failed' WHERE station = ? AND device = ? AND outcome = 'running'",
               {station, device});
  if (!ended)
    return Failure{"cannot end the downloads of " + device + " left running in " + db_->Name() + ": " + ended.Error()};
  return {};
}

// The columns are read by index below, so the SELECT list and the indexes must change together.
// The inner SELECT finds the download that took this one over, the reverse of its own supersedes
// column.
Result<std::vector<DownloadSummary>> Database::Downloads() {
  std::vector<SqlConnection::Row> rows;
  const Result<void> read =
      db_->Run("SELECT d.id, d.reader_id, d.device, d.station, d.started_at, d.ended_at, d.outcome, d.com_error,"
               " d.store_clock, d.reset_acknowledged, d.records_new, d.records_held, d.supersedes,"
               " (SELECT later.id FROM downloads later WHERE later.supersedes = d.id), " +
                   Since(2, "d.reported_reader_id") + ", " + Since(2, "d.clock_drift_minutes") +
                   " FROM downloads d ORDER BY d.id",
               {}, &rows);
  if (!read) return Failure{"cannot read the downloads in " + db_->Name() + ": " + read.Error()};
  std::vector<DownloadSummary> out;
  for (const SqlConnection::Row& r : rows) {
    DownloadSummary d;
    d.id = Number(r[0]);
    d.readerId = Number(r[1]);
    d.device = r[2].value_or("");
    d.station = r[3].value_or("");
    d.startedAt = r[4].value_or("");
    d.endedAt = r[5].value_or("");
    d.outcome = r[6].value_or("");
    d.comError = Number(r[7]);
    d.storeClock = r[8].value_or("");
    d.resetAcknowledged = Number(r[9]) != 0;
    d.recordsNew = Number(r[10]);
    d.recordsHeld = Number(r[11]);
    d.supersedes = Number(r[12]);
    d.supersededBy = Number(r[13]);
    // Tested first so that NULL stays "not read" and is not mistaken for a reported ID of 0.
    if (r[14]) d.reportedReaderId = Number(r[14]);
    if (r[15]) d.clockDriftMinutes = Number(r[15]);
    out.push_back(std::move(d));
  }
  return out;
}

Result<void> Database::Records(const RecordFilter& filter, const std::function<bool(const StoredRecord&)>& each) {
  // One statement whatever the filter: an unset filter binds NULL and
  // matches everything. A download's records are those of its store that it
  // read: positions 1 to its count.
  const SqlConnection::Value none;
  // One record serves all rows, which spares allocating its strings anew for each.
  StoredRecord s;
  // Each filter is bound twice, once for the NULL test and once for the comparison, in the order
  // of the placeholders. The casts give a bare NULL parameter a type, which PostgreSQL needs. With
  // `since` set, records without a timestamp drop out, as NULL compares as unknown. The download
  // filter goes by position, not by who stored the record: a download with 3 new and 40 held
  // records yields positions 1 to 43 of its store, including those an earlier download stored.
  const Result<void> read = db_->Stream(
      "SELECT r.store, r.position, r.download, s.reader_id, s.store_clock, r.ts, r.date_text,"
      " r.time_text, r.data, d.device, d.station FROM records r JOIN stores s ON s.id = r.store"
      " JOIN downloads d ON d.id = r.download"
      " WHERE (CAST(? AS TEXT) IS NULL OR r.ts >= CAST(? AS TEXT))"
      " AND (CAST(? AS BIGINT) IS NULL OR s.reader_id = CAST(? AS BIGINT))"
      " AND (CAST(? AS BIGINT) IS NULL OR EXISTS (SELECT 1 FROM downloads rd"
      "  WHERE rd.id = CAST(? AS BIGINT) AND rd.store = r.store"
      "  AND r.position <= rd.records_new + rd.records_held))"
      " ORDER BY r.store, r.position",
      {filter.since.empty() ? none : SqlConnection::Value(filter.since),
       filter.since.empty() ? none : SqlConnection::Value(filter.since),
       filter.readerId ? SqlConnection::Value(*filter.readerId) : none,
       filter.readerId ? SqlConnection::Value(*filter.readerId) : none,
       filter.download != 0 ? SqlConnection::Value(filter.download) : none,
       filter.download != 0 ? SqlConnection::Value(filter.download) : none},
      [&](const SqlConnection::Row& r) {
        // The clear matters: without it a NULL column would keep the previous row's text.
        const auto text = [&r](std::size_t column, std::string& into) {
          if (r[column])
            into.assign(*r[column]);
          else
            into.clear();
        };
        s.store = Number(r[0]);
        s.position = Number(r[1]);
        s.download = Number(r[2]);
        s.readerId = Number(r[3]);
        text(4, s.storeClock);
        text(5, s.timestamp);
        text(6, s.dateText);
        text(7, s.timeText);
        text(8, s.data);
        text(9, s.device);
        text(10, s.station);
        return each(s);
      });
  if (!read) return Failure{"cannot read the records in " + db_->Name() + ": " + read.Error()};
  return {};
}

}  // namespace store
