#include "store/DatabaseSink.h"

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

bool DatabaseSink::Sql(std::string_view sql, const std::vector<Value>& params, std::vector<SqlConnection::Row>* rows) {
  return db_.Run(sql, params, rows);
}

template <typename Step>
bool DatabaseSink::Transaction(const char* what, Step step) {
  for (int attempt = 1;; ++attempt) {
    State s = state_;
    if (db_.Begin() && step(s) && db_.Commit()) {
      state_ = s;
      return true;
    }
    const SqlConnection::Failure failure = db_.LastFailure();
    db_.Rollback();
    if ((failure == SqlConnection::Failure::Conflict || failure == SqlConnection::Failure::Constraint) &&
        attempt < kAttempts)
      continue;
    error_ = std::string("cannot ") + what + " in " + db_.Name() + ": " + db_.Error();
    return false;
  }
}

bool DatabaseSink::Write(const InputRow& row) {
  if (row.type == 0) {
    storeClock_ = !row.timestamp.empty() ? row.timestamp : row.controlDate + " " + row.controlTime;
    if (!Sql("UPDATE downloads SET store_clock = ? WHERE id = ?", {storeClock_, download_})) {
      error_ = "cannot store the reader's clock in " + db_.Name() + ": " + db_.Error();
      return false;
    }
    return true;
  }
  records_.push_back({row.timestamp, row.controlDate, row.controlTime, row.record});
  const std::size_t position = records_.size();
  if (Transaction("store a record", [&](State& s) { return StoreRecord(s, position); })) return true;
  records_.pop_back();
  return false;
}

bool DatabaseSink::StoreRecord(State& s, std::size_t position) {
  if (s.store == 0) {
    if (!JoinOrCreateStore(s)) return false;
  } else {
    std::vector<SqlConnection::Row> rows;
    const std::string lock = db_.Dialect() == "postgresql" ? " FOR UPDATE" : "";
    if (!Sql("SELECT closed_by FROM stores WHERE id = ?" + lock, {s.store}, &rows)) return false;
    const std::int64_t closedBy = rows.empty() ? 0 : Number(rows[0][0]);
    if (closedBy != 0 && closedBy != download_) return LeaveForOwnStore(s, position);
  }
  std::optional<Held> held;
  if (!HeldAt(s.store, position, held)) return false;
  if (held) {
    if (!SameRecord(*held, records_[position - 1])) return LeaveForOwnStore(s, position);
    ++s.heldRecords;
  } else {
    if (!InsertRecord(s.store, position)) return false;
    ++s.newRecords;
  }
  return Sql("UPDATE downloads SET records_new = ?, records_held = ? WHERE id = ?",
             {Integer(s.newRecords), Integer(s.heldRecords), download_});
}

bool DatabaseSink::JoinOrCreateStore(State& s) {
  std::vector<SqlConnection::Row> candidates;
  const std::string lock = db_.Dialect() == "postgresql" ? " FOR UPDATE" : "";
  if (!Sql("SELECT id FROM stores WHERE reader_id = ? AND store_clock = ? AND closed_by IS NULL ORDER BY id" + lock,
           {readerId_, storeClock_}, &candidates))
    return false;
  for (const SqlConnection::Row& candidate : candidates) {
    const std::int64_t store = Number(candidate[0]);
    std::optional<Held> first;
    if (!HeldAt(store, 1, first)) return false;
    if (!first || !SameRecord(*first, records_[0])) continue;
    std::vector<SqlConnection::Row> last;
    if (!Sql("SELECT MAX(id) FROM downloads WHERE store = ? AND id <> ?", {store, download_}, &last)) return false;
    const std::int64_t supersedes = last.empty() ? 0 : Number(last[0][0]);
    if (!Sql("UPDATE downloads SET store = ?, supersedes = ? WHERE id = ?",
             {store, supersedes != 0 ? Value(supersedes) : Value(), download_}))
      return false;
    s.store = store;
    s.supersedes = supersedes;
    return true;
  }
  std::vector<SqlConnection::Row> created;
  if (!Sql("INSERT INTO stores (reader_id, store_clock) VALUES (?, ?) RETURNING id", {readerId_, storeClock_},
           &created) ||
      created.empty())
    return false;
  s.store = Number(created[0][0]);
  s.supersedes = 0;
  return Sql("UPDATE downloads SET store = ?, supersedes = NULL WHERE id = ?", {s.store, download_});
}

bool DatabaseSink::LeaveForOwnStore(State& s, std::size_t upTo) {
  std::vector<SqlConnection::Row> created;
  if (!Sql("INSERT INTO stores (reader_id, store_clock) VALUES (?, ?) RETURNING id", {readerId_, storeClock_},
           &created) ||
      created.empty())
    return false;
  const std::int64_t before = s.supersedes;
  s.store = Number(created[0][0]);
  s.supersedes = 0;
  if (!Sql("UPDATE downloads SET store = ?, supersedes = NULL WHERE id = ?", {s.store, download_})) return false;
  // A download that took this one over in the old store now follows the
  // one this one followed there.
  if (!Sql("UPDATE downloads SET supersedes = ? WHERE supersedes = ?",
           {before != 0 ? Value(before) : Value(), download_}))
    return false;
  for (std::size_t position = 1; position <= upTo; ++position)
    if (!InsertRecord(s.store, position)) return false;
  s.newRecords = upTo;
  s.heldRecords = 0;
  return Sql("UPDATE downloads SET records_new = ?, records_held = ? WHERE id = ?",
             {Integer(s.newRecords), Integer(s.heldRecords), download_});
}

bool DatabaseSink::InsertRecord(std::int64_t store, std::size_t position) {
  const Held& r = records_[position - 1];
  return Sql("INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)",
             {store, Integer(position), download_, r.timestamp.empty() ? Value() : Value(r.timestamp), r.dateText,
              r.timeText, r.data});
}

bool DatabaseSink::HeldAt(std::int64_t store, std::size_t position, std::optional<Held>& held) {
  std::vector<SqlConnection::Row> rows;
  if (!Sql("SELECT ts, date_text, time_text, data FROM records WHERE store = ? AND position = ?",
           {store, Integer(position)}, &rows))
    return false;
  held.reset();
  if (!rows.empty())
    held = Held{rows[0][0].value_or(""), rows[0][1].value_or(""), rows[0][2].value_or(""), rows[0][3].value_or("")};
  return true;
}

// The same record: the same data at the same moment. The moment is the
// timestamp when both have one, else the control's texts.
bool DatabaseSink::SameRecord(const Held& held, const Held& mine) const {
  if (held.data != mine.data) return false;
  if (!held.timestamp.empty() && !mine.timestamp.empty()) return held.timestamp == mine.timestamp;
  return held.dateText == mine.dateText && held.timeText == mine.timeText;
}

bool DatabaseSink::Finish(const DownloadEnd& end) {
  if (finished_) return true;
  const bool ok = Transaction("record the end of the download", [&](State& s) {
    if (end.resetAcknowledged && s.store != 0) {
      std::vector<SqlConnection::Row> rows;
      const std::string lock = db_.Dialect() == "postgresql" ? " FOR UPDATE" : "";
      if (!Sql("SELECT closed_by FROM stores WHERE id = ?" + lock, {s.store}, &rows)) return false;
      const std::int64_t closedBy = rows.empty() ? 0 : Number(rows[0][0]);
      // Another reader's download ended that store first: this reader's
      // records are its own.
      if (closedBy != 0 && closedBy != download_ && !LeaveForOwnStore(s, records_.size())) return false;
      if (closedBy != download_ && !Sql("UPDATE stores SET closed_by = ? WHERE id = ?", {download_, s.store}))
        return false;
    }
    return Sql("UPDATE downloads SET ended_at = ?, outcome = ?, com_error = ?, reset_acknowledged = ?,"
               " records_new = ?, records_held = ? WHERE id = ?",
               {UtcNow(), std::string(OutcomeText(end.outcome)), static_cast<std::int64_t>(end.comError),
                static_cast<std::int64_t>(end.resetAcknowledged ? 1 : 0), Integer(s.newRecords),
                Integer(s.heldRecords), download_});
  });
  finished_ = ok;
  return ok;
}

Tally DatabaseSink::Counts() const {
  return Tally{download_, state_.newRecords, state_.heldRecords, state_.supersedes};
}

}  // namespace store
