// A SqlConnection to a PostgreSQL server through libpq, named by a
// connection URI (postgresql://... or postgres://...). The password comes
// from libpq's own sources (PGPASSWORD, ~/.pgpass, a service file); one
// written into the URI is used, with a warning, and is masked in every text
// this connection shows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/Access.h"
#include "store/SqlConnection.h"

struct pg_conn;

namespace store {

class PostgresConnection : public SqlConnection {
 public:
  // True for a text that names a PostgreSQL server rather than a file.
  static bool IsUri(std::string_view target);
  // The URI with any password in it replaced by "***".
  static std::string Masked(std::string_view uri);
  // What a user should hear about the address itself, whether or not it
  // connects: that it carries a password. Nothing when it carries none (or
  // cannot be read, which Open says).
  static std::optional<std::string> AddressWarning(const std::string& uri);
  // Connects; a failure (password masked) when it cannot. Only to read,
  // every transaction is read-only, so the connection changes nothing.
  static Result<std::unique_ptr<PostgresConnection>> Open(const std::string& uri, Access access);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Result<void> Run(std::string_view sql, const std::vector<Value>& params = {},
                   std::vector<Row>* rows = nullptr) override;
  Result<void> Begin() override { return Run("BEGIN"); }
  void Rollback() override;
  Refusal LastRefusal() const override { return refusal_; }
  std::string_view Dialect() const override { return "postgresql"; }
  const std::string& Name() const override { return name_; }

 private:
  PostgresConnection(pg_conn* conn, std::string name) : conn_(conn), name_(std::move(name)) {}

  pg_conn* conn_;
  std::string name_;
  std::string password_;  // only to mask it, should a message repeat it
  Refusal refusal_ = Refusal::None;
};

}  // namespace store
