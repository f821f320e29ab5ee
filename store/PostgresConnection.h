// A SqlConnection to a PostgreSQL server through libpq, named by a
// connection URI (postgresql://... or postgres://...). The password comes
// from libpq's own sources (PGPASSWORD, ~/.pgpass, a service file); one
// written into the URI is used, with a warning, and is masked in every text
// this connection shows.
#pragma once

#include <memory>
#include <string>

#include "store/SqlConnection.h"

struct pg_conn;

namespace store {

class PostgresConnection : public SqlConnection {
 public:
  // True for a text that names a PostgreSQL server rather than a file.
  static bool IsUri(std::string_view target);
  // The URI with any password in it replaced by "***".
  static std::string Masked(std::string_view uri);
  // Connects. nullptr, with `error` (password masked), when it cannot.
  // `warning` tells when the URI itself carries a password.
  static std::unique_ptr<PostgresConnection> Open(const std::string& uri, std::string& error, std::string& warning);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  bool Run(std::string_view sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr) override;
  bool Begin() override { return Run("BEGIN"); }
  void Rollback() override;
  const std::string& Error() const override { return error_; }
  Failure LastFailure() const override { return failure_; }
  std::string_view Dialect() const override { return "postgresql"; }
  const std::string& Name() const override { return name_; }

 private:
  PostgresConnection(pg_conn* conn, std::string name) : conn_(conn), name_(std::move(name)) {}

  pg_conn* conn_;
  std::string name_;
  std::string password_;  // only to mask it, should a message repeat it
  std::string error_;
  Failure failure_ = Failure::None;
};

}  // namespace store
