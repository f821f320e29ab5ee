// A SqlConnection to a SQLite database file, made durable: the journal is a
// write-ahead log synced at every commit (synchronous=FULL), so a committed
// transaction survives the program or the machine going down. Opened only
// to read, it changes nothing in the file, and reads one the user may only
// read. Statements are prepared once and kept for the connection's life.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "store/Access.h"
#include "store/SqlConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class SqliteConnection : public SqlConnection {
 public:
  // Opens the database file. To write, it is created when missing and made
  // durable; a failure when it cannot be opened, written or made durable.
  // To read, it must exist, and nothing in it or beside it is changed.
  static Result<std::unique_ptr<SqliteConnection>> Open(const std::string& path, Access access);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Result<void> Run(std::string_view sql, const std::vector<Value>& params = {},
                   std::vector<Row>* rows = nullptr) override;
  // Steps a statement of its own, so `each` may not disturb the kept ones.
  Result<void> Stream(std::string_view sql, const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& each) override;
  Result<void> Begin() override { return Run("BEGIN IMMEDIATE"); }
  void Rollback() override;
  Refusal LastRefusal() const override { return refusal_; }
  store::Dialect Dialect() const override { return store::Dialect::Sqlite; }
  const std::string& Name() const override { return path_; }
  // The path names the file this connection opened (the same device and
  // inode).
  Result<void> StillAtItsName() const override;
  void SetLockWait(std::chrono::milliseconds wait) override;

 private:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  static Result<std::unique_ptr<SqliteConnection>> OpenForWriting(const std::string& path);
  static Result<std::unique_ptr<SqliteConnection>> OpenForReading(const std::string& path);
  // The bare connection, with its settings; a failure says why not.
  static Result<std::unique_ptr<SqliteConnection>> Connect(const std::string& path, const std::string& name,
                                                           int flags);
  // The statement, prepared on first use.
  Result<sqlite3_stmt*> Prepared(std::string_view sql);
  // Binds `params` to the statement's placeholders in order.
  Result<void> Bind(sqlite3_stmt* statement, const std::vector<Value>& params);
  // SQLite's reason for the failure `code`, noting its kind.
  Failure Refused(int code);

  sqlite3* db_;
  std::string path_;
  // The file the path named when it was opened, to tell it from another.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  Refusal refusal_ = Refusal::None;
};

}  // namespace store
