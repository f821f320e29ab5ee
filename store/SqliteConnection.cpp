/*
 * Opens a SQLite file for writing or for reading and runs statements on it, giving each column
 * back as text. Both ways of opening go through Connect, then check that the file can really be
 * used before the connection is handed out. Run takes its statements from a cache the connection
 * owns, while Stream prepares and finalizes its own; both bind through Bind. Their SQLite errors
 * go through Refused, which sets the kind that LastRefusal reports until the next Run or Stream
 * clears it.
 */
#include "store/SqliteConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace store {

namespace {

// How long a writer waits for another process's transaction to end, unless
// its owner chooses a shorter wait and retries on its own.
constexpr int kBusyTimeoutMs = 10000;

// A file: URI for `path`, for the settings that only a URI can carry.
std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Unsigned, because isalnum is undefined for negative values and the shift below must give 0 to
  // 15. A space (0x20) becomes %20, and a ? in the path becomes %3F instead of starting the URI's
  // query.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::Open(const std::string& path, Access access) {
  return access == Access::ReadOnly ? OpenForReading(path) : OpenForWriting(path);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::Connect(const std::string& path, const std::string& name,
                                                                     int flags) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
  // the same time.
  const int code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. It holds the detailed reason, so the
    // message is built before the handle is closed; without a handle the code alone gives the
    // text.
    Failure failure{"cannot open the database " + name + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
    sqlite3_close(db);
    return failure;
  }
  std::unique_ptr<SqliteConnection> c(new SqliteConnection(db, name));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return c;
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::OpenForWriting(const std::string& path) {
  Result<std::unique_ptr<SqliteConnection>> c = Connect(path, path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!c) return c;
  // SQLite falls back to opening read-only when the file's permissions forbid writing, and still
  // reports success, so this has to be asked.
  if (sqlite3_db_readonly((*c)->db_, "main") == 1)
    return Failure{"cannot write the database " + path + ": it is read-only"};
  // Taken after the open, which may just have created the file. StillAtItsName compares against
  // these two numbers.
  struct stat named{};
  if (stat(path.c_str(), &named) != 0)
    return Failure{"cannot use the database " + path + ": " + std::strerror(errno)};
  (*c)->device_ = named.st_dev;
  (*c)->inode_ = named.st_ino;
  std::vector<Row> mode;
  Result<void> durable = (*c)->Run("PRAGMA journal_mode=WAL", {}, &mode);
  if (durable) durable = (*c)->Run("PRAGMA synchronous=FULL");
  if (durable) durable = (*c)->Run("PRAGMA foreign_keys=ON");
  if (!durable) return Failure{"cannot use the database " + path + ": " + durable.Error()};
  if (mode.empty() || !mode[0][0] || *mode[0][0] != "wal")
    return Failure{"cannot use the database " + path + ": it does not take a write-ahead log"};
  return c;
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::OpenForReading(const std::string& path) {
  Result<std::unique_ptr<SqliteConnection>> c = Connect(path, path, SQLITE_OPEN_READONLY);
  if (!c) return c;
  // The first read finds out whether the file can be read as it is.
  Result<void> read = (*c)->Run("SELECT COUNT(*) FROM sqlite_master");
  if (read) return c;
  // Read before the connection is used again, since another call on it would replace the code.
  const int code = sqlite3_extended_errcode((*c)->db_);
  std::error_code ignored;
  // A database in write-ahead-log mode needs its shared-memory file beside
  // it; where the user may not create that (a folder the user may only
  // read), the file is read as it stands, which holds every committed
  // change as long as no log file is beside it (no writer has it open).
  if ((code & 0xFF) == SQLITE_READONLY && !std::filesystem::exists(path + "-wal", ignored)) {
    // With immutable=1 SQLite takes no locks and looks for no changes, hence the test for a log
    // file first. The plain path is still passed as the name, so messages don't show the URI.
    c = Connect(FileUri(path) + "?immutable=1", path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (!c) return c;
    read = (*c)->Run("SELECT COUNT(*) FROM sqlite_master");
    if (read) return c;
  }
  return Failure{"cannot read the database " + path + ": " + read.Error()};
}

SqliteConnection::~SqliteConnection() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

Result<sqlite3_stmt*> SqliteConnection::Prepared(std::string_view sql) {
  // The map's std::less<> lets the string_view be looked up without building a string. The key is
  // the exact text, so values belong in params; spliced into the text, each would add another kept
  // statement.
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) return Refused(code);
  statements_.emplace(std::string(sql), statement);
  return statement;
}

Failure SqliteConnection::Refused(int code) {
  // The low byte is the primary code, and extended codes add detail above it:
  // SQLITE_CONSTRAINT_UNIQUE, 2067 or 0x813, gives 0x13, which is SQLITE_CONSTRAINT (19).
  const int primary = code & 0xFF;
  refusal_ = primary == SQLITE_CONSTRAINT ? Refusal::Constraint
             : (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? Refusal::Conflict
                                                                    : Refusal::Other;
  return Failure{sqlite3_errmsg(db_)};
}

Result<void> SqliteConnection::Run(std::string_view sql, const std::vector<Value>& params, std::vector<Row>* rows) {
  refusal_ = Refusal::None;
  const Result<sqlite3_stmt*> prepared = Prepared(sql);
  if (!prepared) return Failure{prepared.Error()};
  sqlite3_stmt* statement = *prepared;
  // A kept statement must be reset before it can be bound again, and its old values stay bound
  // until cleared; a placeholder without a parameter is therefore NULL.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (Result<void> bound = Bind(statement, params); !bound) return bound;
  for (;;) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) break;
    if (code != SQLITE_ROW) {
      Failure failure = Refused(code);
      sqlite3_reset(statement);
      return failure;
    }
    if (rows == nullptr) continue;
    Row row;
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
      // The text is asked for before its size, because the call may convert the value: the integer
      // 42 comes back as "42", 2 bytes long.
      const unsigned char* text = sqlite3_column_text(statement, c);
      if (text == nullptr)
        row.emplace_back();
      else
        row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
    }
    rows->push_back(std::move(row));
  }
  // A statement left unreset could hold its read transaction open and keep the log from being
  // checkpointed fully.
  sqlite3_reset(statement);
  return {};
}

Result<void> SqliteConnection::Bind(sqlite3_stmt* statement, const std::vector<Value>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite counts placeholders from 1, so params[0] goes to 1.
    const int at = static_cast<int>(i) + 1;
    int code = SQLITE_OK;
    if (const auto* n = std::get_if<std::int64_t>(&params[i]))
      code = sqlite3_bind_int64(statement, at, *n);
    else if (const auto* s = std::get_if<std::string>(&params[i]))
      code = sqlite3_bind_text(statement, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else
      code = sqlite3_bind_null(statement, at);
    if (code != SQLITE_OK) return Refused(code);
  }
  return {};
}

Result<void> SqliteConnection::Stream(std::string_view sql, const std::vector<Value>& params,
                                      const std::function<bool(const Row&)>& each) {
  refusal_ = Refusal::None;
  sqlite3_stmt* prepared = nullptr;
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
  if (code != SQLITE_OK) return Refused(code);
  // Finalizes the statement on every way out, including an early stop by the callback.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared, &sqlite3_finalize);
  if (Result<void> bound = Bind(prepared, params); !bound) return bound;
  Row row(static_cast<std::size_t>(sqlite3_column_count(prepared)));
  for (;;) {
    const int stepped = sqlite3_step(prepared);
    if (stepped == SQLITE_DONE) return {};
    if (stepped != SQLITE_ROW) return Refused(stepped);
    // The row's texts are assigned over the last row's, so a long result
    // costs no allocation a row once the texts have grown to size.
    for (std::size_t c = 0; c < row.size(); ++c) {
      const int column = static_cast<int>(c);
      const unsigned char* text = sqlite3_column_text(prepared, column);
      if (text == nullptr) {
        row[c].reset();
      } else {
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(prepared, column));
        if (!row[c]) row[c].emplace();
        row[c]->assign(reinterpret_cast<const char*>(text), size);
      }
    }
    if (!each(row)) return {};
  }
}

void SqliteConnection::SetLockWait(std::chrono::milliseconds wait) {
  // Replaces the wait set in Connect; zero or less makes a locked database refuse at once.
  sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

Result<void> SqliteConnection::StillAtItsName() const {
  struct stat named{};
  if (stat(path_.c_str(), &named) != 0)
    return Failure{"the database " + path_ + " is gone (" + std::strerror(errno) + "): it was deleted or renamed"};
  // Both are compared, since an inode number is unique only within its device.
  if (named.st_dev != device_ || named.st_ino != inode_)
    return Failure{"the database " + path_ + " is another file now: it was replaced"};
  return {};
}

void SqliteConnection::Rollback() {
  // SQLite ends the transaction itself after some errors, such as a full disk, and a ROLLBACK
  // would then fail.
  if (sqlite3_get_autocommit(db_) != 0) return;  // nothing open
  const Refusal refusal = refusal_;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  refusal_ = refusal;
}

}  // namespace store
