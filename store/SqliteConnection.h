// A SqlConnection to a SQLite database file, made durable: the journal is a
// write-ahead log synced at every commit (synchronous=FULL), so a committed
// transaction survives the program or the machine going down. Statements
// are prepared once and kept for the connection's life.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "store/SqlConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class SqliteConnection : public SqlConnection {
 public:
  // Opens the database file, creating it when missing if `create` is set;
  // a failure when it cannot be opened or made durable.
  static Result<std::unique_ptr<SqliteConnection>> Open(const std::string& path, bool create = true);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Result<void> Run(std::string_view sql, const std::vector<Value>& params = {},
                   std::vector<Row>* rows = nullptr) override;
  Result<void> Begin() override { return Run("BEGIN IMMEDIATE"); }
  void Rollback() override;
  Refusal LastRefusal() const override { return refusal_; }
  std::string_view Dialect() const override { return "sqlite"; }
  const std::string& Name() const override { return path_; }

 private:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // The statement, prepared on first use.
  Result<sqlite3_stmt*> Prepared(std::string_view sql);
  // SQLite's reason for the failure `code`, noting its kind.
  Failure Refused(int code);

  sqlite3* db_;
  std::string path_;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  Refusal refusal_ = Refusal::None;
};

}  // namespace store
