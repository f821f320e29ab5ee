// The durable store of downloads and their records: a SQLite file or a
// PostgreSQL database (Schema.h has the tables). One Database serves any
// number of downloads at once, each through its own sink:
//
//   Result<std::unique_ptr<store::Database>> db = store::Database::Open("scans.db");  // or postgresql://...
//   if (!db) ... db.Error();
//   Result<std::unique_ptr<store::RecordSink>> sink = (*db)->StartDownload({readerId, device, station});
//   (*sink)->Write(row) ... (*sink)->Finish(end);   // see DatabaseSink.h
//
// Open creates the schema when it is missing, unless it opens the database
// only to read. Every statement binds its values; nothing from outside is
// ever part of an SQL text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "store/Access.h"
#include "store/RecordSink.h"
#include "store/Schema.h"
#include "store/SqlConnection.h"

namespace store {

struct DownloadStart {
  std::int64_t readerId = 0;
  std::string device;   // the serial device
  std::string station;  // the machine it is attached to
  // The download holds the device's lock (the port is open): no other
  // download of this station's device runs, so one still "running" there
  // is one whose program ended before it could record its end.
  bool deviceLocked = false;
};

// One row of the downloads table, as `orvik downloads` lists it.
struct DownloadSummary {
  std::int64_t id = 0;
  std::int64_t readerId = 0;
  std::string device;
  std::string station;
  std::string startedAt;
  std::string endedAt;  // empty while running (or after a crash)
  std::string outcome;
  std::int64_t comError = 0;
  std::string storeClock;
  bool resetAcknowledged = false;
  std::int64_t recordsNew = 0;
  std::int64_t recordsHeld = 0;
  std::int64_t supersedes = 0;    // 0: none
  std::int64_t supersededBy = 0;  // 0: none
  std::optional<std::int64_t> reportedReaderId;   // the ID the reader itself reported; none when not read
  std::optional<std::int64_t> clockDriftMinutes;  // reader clock minus the PC's time; none when unknown
};

// Which stored records to export; an empty or zero field does not filter.
struct RecordFilter {
  std::string since;  // timestamp at or after (ISO 8601, compared as text)
  std::optional<std::int64_t> readerId;
  std::int64_t download = 0;
};

// A stored record with what it belongs to.
struct StoredRecord {
  std::int64_t store = 0;
  std::int64_t position = 0;
  std::int64_t download = 0;  // the download that stored it
  std::int64_t readerId = 0;  // its store's reader: the ID the reader reported, else the one it was unlocked with
  std::string storeClock;
  std::string timestamp;  // empty when unknown
  std::string dateText;
  std::string timeText;
  std::string data;
  std::string device;   // of the download that stored it
  std::string station;  // of that download
};

class DatabaseSink;

class Database {
 public:
  // What a user should hear about the target itself before it is opened,
  // whether or not it opens: a URI that carries a password. Nothing for a
  // file or a URI without one.
  static std::optional<std::string> AddressWarning(const std::string& target);
  // `target`: a file path (SQLite), or a postgresql:// or postgres:// URI or
  // libpq's key=value text (PostgreSQL).
  // To write, a missing SQLite file is created and a missing schema too;
  // a one-line failure when it cannot be opened, written or given its
  // schema. Only to read, nothing is created or changed, and a database
  // without the program's tables is refused in one line.
  // `stopFd`, when readable, ends a call to a server in progress (another
  // thread's stop; PostgresConnection).
  static Result<std::unique_ptr<Database>> Open(const std::string& target, Access access = Access::ReadWrite,
                                                int stopFd = -1);
  // `target`, `access` and `stopFd`: how the connection was opened, to
  // open it again.
  Database(std::unique_ptr<SqlConnection> connection, std::string target, Access access, int stopFd)
      : db_(std::move(connection)), target_(std::move(target)), access_(access), stopFd_(stopFd) {}

  // Adds the download's row ("running") and returns its sink; a failure
  // when the database refuses it. With start.deviceLocked, the downloads of
  // the station's device left "running" are ended first (EndUnended). A
  // SQLite file that is no longer at its name (deleted, renamed, replaced)
  // is first opened again at its name.
  Result<std::unique_ptr<RecordSink>> StartDownload(const DownloadStart& start);
  // The same, as the database's own sink (one that can go on over this
  // database's connection after a Reopen: DatabaseSink::Reconnect).
  Result<std::unique_ptr<DatabaseSink>> StartSink(const DownloadStart& start);
  // Opens the connection again, as Open did; a sink started before keeps
  // the connection it had (and fails where that one fails).
  Result<void> Reopen();
  // How long a statement waits for another program's lock (SqlConnection::
  // SetLockWait), now and after a Reopen.
  void SetLockWait(std::chrono::milliseconds wait);

  // Ends the downloads of the station's device still "running": their
  // programs ended before they could record their ends (a server away at
  // the end, a kill), as only a download that holds the device's lock can
  // know. Each becomes "failed" with its end unknown (no ended_at, no
  // ComError, no reset acknowledged: its reader store stays open for the
  // next download to take over); its records stay exactly as they are.
  Result<void> EndUnended(const std::string& station, const std::string& device);
  // Every download, oldest first.
  Result<std::vector<DownloadSummary>> Downloads();
  // The records that match, by store and position, handed to `each` as
  // they are read (never the whole selection in memory; the record given
  // is reused for the next); `each` returns false to stop early and must
  // not use this database. A failure when they cannot be read, also after
  // some were given.
  Result<void> Records(const RecordFilter& filter, const std::function<bool(const StoredRecord&)>& each);

  SqlConnection& Connection() { return *db_; }
  const std::shared_ptr<SqlConnection>& SharedConnection() const { return db_; }
  const std::string& Name() const { return db_->Name(); }

 private:
  struct Connected {
    std::unique_ptr<SqlConnection> connection;
    std::int64_t schemaVersion = 0;  // of the tables as they were found when only read
  };
  static Result<Connected> Connect(const std::string& target, Access access, int stopFd);
  // `column`, or NULL where the tables opened only to read predate it.
  std::string Since(std::int64_t version, const char* column) const {
    return schemaVersion_ >= version ? column : "NULL";
  }

  std::shared_ptr<SqlConnection> db_;  // shared with the sinks that write through it
  std::string target_;                  // kept in memory only: it may hold a password
  Access access_;
  int stopFd_;
  std::optional<std::chrono::milliseconds> lockWait_;
  std::int64_t schemaVersion_ = kSchemaVersion;
};

// The current time in UTC, YYYY-MM-DDTHH:MM:SSZ.
std::string UtcNow();

}  // namespace store
