#include "store/DatabaseSink.h"

#include <ctime>

#include "store/ClockDrift.h"
#include "store/Database.h"

namespace store {

namespace {

// How often a transaction is run again after a concurrent one won.
constexpr int kAttempts = 8;

using Value = SqlConnection::Value;

std::int64_t Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  return std::stoll(*text);
}

Value Integer(std::size_t n) { return static_cast<std::int64_t>(n); }

}  // namespace

// SQLite locks the whole file for the transaction; PostgreSQL locks the
// rows a decision reads.
std::string DatabaseSink::RowLock() const { return connection_->Dialect() == Dialect::Postgresql ? " FOR UPDATE" : ""; }

Result<void> DatabaseSink::Sql(std::string_view sql, const std::vector<Value>& params,
                               std::vector<SqlConnection::Row>* rows) {
  return connection_->Run(sql, params, rows);
}

template <typename Step>
Result<void> DatabaseSink::Transaction(const char* what, Step step) {
  for (int attempt = 1;; ++attempt) {
    State s = state_;
    Result<void> done = connection_->Begin();
    if (done) done = step(s);
    if (done) done = connection_->Commit();
    if (done) {
      state_ = s;
      return {};
    }
    const SqlConnection::Refusal refusal = connection_->LastRefusal();
    connection_->Rollback();
    if ((refusal == SqlConnection::Refusal::Conflict || refusal == SqlConnection::Refusal::Constraint) &&
        attempt < kAttempts)
      continue;
    return Failure{std::string("cannot ") + what + " in " + connection_->Name() + ": " + done.Error()};
  }
}

Result<void> DatabaseSink::Write(const InputRow& row) {
  if (row.type == 0) {
    storeClock_ = !row.timestamp.empty() ? row.timestamp : row.controlDate + " " + row.controlTime;
    // Before the first record: the reader's stores are named by the ID it
    // reported, when it did, so readers that report different IDs never
    // share a store.
    if (row.reportedReaderId) readerId_ = *row.reportedReaderId;
    const Result<std::optional<std::string>> lastSet = LastClockSetting();
    if (!lastSet) return Failure{"cannot read the reader's last download in " + connection_->Name() + ": " + lastSet.Error()};
    state_.clockDriftMinutes = ClockDriftMinutes(row.timestamp, *lastSet, std::time(nullptr));
    if (const Result<void> kept =
            Sql("UPDATE downloads SET store_clock = ?, reported_reader_id = ?, clock_drift_minutes = ? WHERE id = ?",
                {storeClock_, row.reportedReaderId ? Value(*row.reportedReaderId) : Value(),
                 state_.clockDriftMinutes ? Value(*state_.clockDriftMinutes) : Value(), download_});
        !kept)
      return Failure{"cannot store the reader's clock in " + connection_->Name() + ": " + kept.Error()};
    return connection_->StillAtItsName();
  }
  records_.push_back({row.timestamp, row.controlDate, row.controlTime, row.record});
  const std::size_t position = records_.size();
  Result<void> stored = Transaction("store a record", [&](State& s) { return StoreRecord(s, position); });
  if (!stored) {
    records_.pop_back();
    return stored;
  }
  return connection_->StillAtItsName();
}

Result<void> DatabaseSink::StoreRecord(State& s, std::size_t position) {
  if (s.store == 0) {
    if (Result<void> joined = JoinOrCreateStore(s); !joined) return joined;
  } else {
    std::vector<SqlConnection::Row> rows;
    if (Result<void> read = Sql("SELECT closed_by FROM stores WHERE id = ?" + RowLock(), {s.store}, &rows); !read)
      return read;
    const std::int64_t closedBy = rows.empty() ? 0 : Number(rows[0][0]);
    if (closedBy != 0 && closedBy != download_) return LeaveForOwnStore(s, position);
  }
  const Result<std::optional<Held>> held = HeldAt(s.store, position);
  if (!held) return Failure{held.Error()};
  if (*held) {
    if (!SameRecord(**held, records_[position - 1])) return LeaveForOwnStore(s, position);
    ++s.heldRecords;
  } else {
    if (Result<void> inserted = InsertRecord(s.store, position); !inserted) return inserted;
    ++s.newRecords;
  }
  return Sql("UPDATE downloads SET records_new = ?, records_held = ? WHERE id = ?",
             {Integer(s.newRecords), Integer(s.heldRecords), download_});
}

Result<void> DatabaseSink::JoinOrCreateStore(State& s) {
  std::vector<SqlConnection::Row> candidates;
  if (Result<void> read = Sql(
          "SELECT id FROM stores WHERE reader_id = ? AND store_clock = ? AND closed_by IS NULL ORDER BY id" + RowLock(),
              {readerId_, storeClock_}, &candidates);
      !read)
    return read;
  for (const SqlConnection::Row& candidate : candidates) {
    const std::int64_t store = Number(candidate[0]);
    const Result<std::optional<Held>> first = HeldAt(store, 1);
    if (!first) return Failure{first.Error()};
    if (!*first || !SameRecord(**first, records_[0])) continue;
    // The download that read the store last is the one no other download
    // of it supersedes yet: downloads join a store in the order they reach
    // their first record, not in the order their rows were added (two
    // processes at once), so the highest id may be superseded already.
    std::vector<SqlConnection::Row> last;
    if (Result<void> read = Sql("SELECT MAX(d.id) FROM downloads d WHERE d.store = ? AND d.id <> ?"
                                " AND NOT EXISTS (SELECT 1 FROM downloads later"
                                "  WHERE later.supersedes = d.id AND later.id <> ?)",
                                {store, download_, download_}, &last);
        !read)
      return read;
    const std::int64_t supersedes = last.empty() ? 0 : Number(last[0][0]);
    if (Result<void> joined = Sql("UPDATE downloads SET store = ?, supersedes = ? WHERE id = ?",
                                  {store, supersedes != 0 ? Value(supersedes) : Value(), download_});
        !joined)
      return joined;
    s.store = store;
    s.supersedes = supersedes;
    return {};
  }
  const Result<std::int64_t> created = NewStore();
  if (!created) return Failure{created.Error()};
  s.store = *created;
  s.supersedes = 0;
  return Sql("UPDATE downloads SET store = ?, supersedes = NULL WHERE id = ?", {s.store, download_});
}

Result<void> DatabaseSink::LeaveForOwnStore(State& s, std::size_t upTo) {
  const Result<std::int64_t> created = NewStore();
  if (!created) return Failure{created.Error()};
  const std::int64_t before = s.supersedes;
  s.store = *created;
  s.supersedes = 0;
  Result<void> done = Sql("UPDATE downloads SET store = ?, supersedes = NULL WHERE id = ?", {s.store, download_});
  // A download that took this one over in the old store now follows the
  // one this one followed there.
  if (done)
    done = Sql("UPDATE downloads SET supersedes = ? WHERE supersedes = ?",
               {before != 0 ? Value(before) : Value(), download_});
  for (std::size_t position = 1; done && position <= upTo; ++position) done = InsertRecord(s.store, position);
  if (!done) return done;
  s.newRecords = upTo;
  s.heldRecords = 0;
  return Sql("UPDATE downloads SET records_new = ?, records_held = ? WHERE id = ?",
             {Integer(s.newRecords), Integer(s.heldRecords), download_});
}

// When this reader's clock was last set by a download of this database: the
// end of its last download that reset it (the clock is set right after the
// reset). Nothing when none is known, or when the reader is known by no
// ID of its own (ID 0 is every reader's that was never given one).
Result<std::optional<std::string>> DatabaseSink::LastClockSetting() {
  if (readerId_ == 0) return std::optional<std::string>();
  std::vector<SqlConnection::Row> rows;
  if (Result<void> read = Sql("SELECT d.ended_at FROM downloads d JOIN stores s ON s.id = d.store"
                              " WHERE s.reader_id = ? AND d.reset_acknowledged = 1 AND d.id <> ?"
                              " AND d.ended_at IS NOT NULL ORDER BY d.id DESC LIMIT 1",
                              {readerId_, download_}, &rows);
      !read)
    return Failure{read.Error()};
  if (rows.empty() || !rows[0][0]) return std::optional<std::string>();
  return std::optional<std::string>(*rows[0][0]);
}

// Whether the store holds records past the last one this download read.
// A reader's store only grows until its reset, so those came from another
// reader with the same ID, store clock and first records, one not reset
// yet: the store stays open for that reader's next download, which then
// stores none of the records it shares again.
Result<bool> DatabaseSink::HoldsMoreThanRead(std::int64_t store) {
  std::vector<SqlConnection::Row> rows;
  if (Result<void> read = Sql("SELECT MAX(position) FROM records WHERE store = ?", {store}, &rows); !read)
    return Failure{read.Error()};
  const std::int64_t last = rows.empty() ? 0 : Number(rows[0][0]);
  return last > static_cast<std::int64_t>(records_.size());
}

Result<std::int64_t> DatabaseSink::NewStore() {
  std::vector<SqlConnection::Row> created;
  if (Result<void> inserted =
          Sql("INSERT INTO stores (reader_id, store_clock) VALUES (?, ?) RETURNING id", {readerId_, storeClock_},
              &created);
      !inserted)
    return Failure{inserted.Error()};
  if (created.empty()) return Failure{"the database gave the new reader store no id"};
  return Number(created[0][0]);
}

Result<void> DatabaseSink::InsertRecord(std::int64_t store, std::size_t position) {
  const Held& r = records_[position - 1];
  return Sql("INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)",
             {store, Integer(position), download_, r.timestamp.empty() ? Value() : Value(r.timestamp), r.dateText,
              r.timeText, r.data});
}

Result<std::optional<DatabaseSink::Held>> DatabaseSink::HeldAt(std::int64_t store, std::size_t position) {
  std::vector<SqlConnection::Row> rows;
  if (Result<void> read = Sql("SELECT ts, date_text, time_text, data FROM records WHERE store = ? AND position = ?",
                              {store, Integer(position)}, &rows);
      !read)
    return Failure{read.Error()};
  if (rows.empty()) return std::optional<Held>();
  return std::optional<Held>(
      Held{rows[0][0].value_or(""), rows[0][1].value_or(""), rows[0][2].value_or(""), rows[0][3].value_or("")});
}

// The same record: the same data at the same moment. The moment is the
// timestamp when both have one, else the control's texts.
bool DatabaseSink::SameRecord(const Held& held, const Held& mine) const {
  if (held.data != mine.data) return false;
  if (!held.timestamp.empty() && !mine.timestamp.empty()) return held.timestamp == mine.timestamp;
  return held.dateText == mine.dateText && held.timeText == mine.timeText;
}

Result<void> DatabaseSink::Finish(const DownloadEnd& end) { return FinishAt(end, UtcNow()); }

Result<void> DatabaseSink::FinishAt(const DownloadEnd& end, const std::string& endedAt) {
  if (finished_) return {};
  Result<void> recorded = Transaction("record the end of the download", [&](State& s) -> Result<void> {
    if (end.resetAcknowledged && s.store != 0) {
      std::vector<SqlConnection::Row> rows;
      if (Result<void> read = Sql("SELECT closed_by FROM stores WHERE id = ?" + RowLock(), {s.store}, &rows); !read)
        return read;
      const std::int64_t closedBy = rows.empty() ? 0 : Number(rows[0][0]);
      // Another reader's download ended that store first: this reader's
      // records are its own.
      if (closedBy != 0 && closedBy != download_) {
        if (Result<void> left = LeaveForOwnStore(s, records_.size()); !left) return left;
      }
      if (closedBy != download_) {
        const Result<bool> othersToo = HoldsMoreThanRead(s.store);
        if (!othersToo) return Failure{othersToo.Error()};
        if (!*othersToo) {
          if (Result<void> closed = Sql("UPDATE stores SET closed_by = ? WHERE id = ?", {download_, s.store}); !closed)
            return closed;
        }
      }
    }
    return Sql("UPDATE downloads SET ended_at = ?, outcome = ?, com_error = ?, reset_acknowledged = ?,"
               " records_new = ?, records_held = ? WHERE id = ?",
               {endedAt, std::string(OutcomeText(end.outcome)), static_cast<std::int64_t>(end.comError),
                static_cast<std::int64_t>(end.resetAcknowledged ? 1 : 0), Integer(s.newRecords),
                Integer(s.heldRecords), download_});
  });
  finished_ = recorded.Ok();
  return recorded;
}

Tally DatabaseSink::Counts() const {
  return Tally{download_, state_.newRecords, state_.heldRecords, state_.supersedes, readerId_,
               state_.clockDriftMinutes};
}

}  // namespace store
