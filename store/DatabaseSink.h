// The sink of one download into a Database, and the rules that make its
// records exactly-once:
//
// - Every record is committed in its own transaction before Write returns,
//   and Write says so only while the database is still the one the user
//   named (a SQLite file not deleted or replaced meanwhile): records that
//   went into a file no name leads to are not safe, and the reader that
//   holds them must not be reset.
// - The records of a reader between two resets form a reader store, named
//   by the reader ID and the store clock (the reader's clock row). A store
//   stays open until a download of it ends with the reader's reset
//   acknowledged; then it is final and takes no other download or record.
// - A download joins the open store of its reader ID and store clock whose
//   first record is its own first record (or one that holds no record
//   yet); it supersedes the download that read that store last. Each of its
//   records is then either already held at the same position, equal (it is
//   counted as held, not stored again), or stored at that position.
// - A record that differs from the one held at its position, or a store
//   closed by another download, shows that this is another reader's store:
//   the download leaves it and stores all its records in a store of its own.
//   Two readers with the same ID and store clock therefore keep both sets.
// - A reset ends a store only when the store holds no record past those its
//   download read: records past them came from another reader with the
//   same ID, store clock and first records that was not reset, and that
//   reader's next download goes on in the store, storing none of the
//   records they share again.
//
// Each decision runs in the record's transaction, holding the store's row,
// and is repeated when a concurrent download committed first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/RecordSink.h"
#include "store/SqlConnection.h"

namespace store {

class DatabaseSink : public RecordSink {
 public:
  // For a download row that Database::StartDownload has added.
  DatabaseSink(std::shared_ptr<SqlConnection> connection, std::int64_t download, std::int64_t readerId)
      : connection_(std::move(connection)), download_(download), readerId_(readerId) {}

  Result<void> Write(const InputRow& row) override;
  Result<void> Finish(const DownloadEnd& end) override;
  Tally Counts() const override;

  // Finish, with the moment the exchange ended (UtcNow's form), for an end
  // recorded later than it happened.
  Result<void> FinishAt(const DownloadEnd& end, const std::string& endedAt);
  // Goes on over `connection` (the same database opened again after its
  // connection was lost): what this download committed is kept, and its
  // end can still be recorded.
  void Reconnect(std::shared_ptr<SqlConnection> connection) { connection_ = std::move(connection); }
  const SqlConnection& Connection() const { return *connection_; }
  bool Finished() const { return finished_; }

 private:
  struct Held {
    std::string timestamp, dateText, timeText, data;
  };
  // The state a transaction works on, applied only once it committed.
  struct State {
    std::int64_t store = 0;
    std::int64_t supersedes = 0;
    std::size_t newRecords = 0;
    std::size_t heldRecords = 0;
    std::optional<std::int64_t> clockDriftMinutes;
  };

  // Runs `step` in a transaction, again when a concurrent one won; a
  // failure says what could not be done (`what`) and why.
  template <typename Step>
  Result<void> Transaction(const char* what, Step step);
  Result<void> StoreRecord(State& s, std::size_t position);
  Result<void> JoinOrCreateStore(State& s);
  Result<void> LeaveForOwnStore(State& s, std::size_t upTo);
  Result<void> InsertRecord(std::int64_t store, std::size_t position);
  // The record held at the position of the store; nothing when none is.
  Result<std::optional<Held>> HeldAt(std::int64_t store, std::size_t position);
  bool SameRecord(const Held& held, const Held& mine) const;
  Result<bool> HoldsMoreThanRead(std::int64_t store);
  Result<std::optional<std::string>> LastClockSetting();
  // A new store of this download's reader ID and store clock.
  Result<std::int64_t> NewStore();
  // " FOR UPDATE" where the dialect needs the rows read locked.
  std::string RowLock() const;
  Result<void> Sql(std::string_view sql, const std::vector<SqlConnection::Value>& params = {},
                   std::vector<SqlConnection::Row>* rows = nullptr);

  std::shared_ptr<SqlConnection> connection_;
  std::int64_t download_;
  std::int64_t readerId_;
  std::string storeClock_;
  std::vector<Held> records_;  // this download's records, position 1 first
  State state_;
  bool finished_ = false;
};

}  // namespace store
