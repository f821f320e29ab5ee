// A SqlConnection to a PostgreSQL server through libpq, named by a
// connection URI (postgresql://... or postgres://...) or libpq's key=value
// text. The password comes from libpq's own sources (PGPASSWORD, ~/.pgpass,
// a service file); one written into the address is used, with a warning,
// and is masked in every text this connection shows (PostgresAddress).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/Access.h"
#include "store/PostgresAddress.h"
#include "store/SqlConnection.h"

struct pg_conn;

namespace store {

class PostgresConnection : public SqlConnection {
 public:
  // What a user should hear about the address itself, whether or not it
  // connects: that it carries a password. Nothing when it carries none (or
  // cannot be read, which Open says).
  static std::optional<std::string> AddressWarning(const PostgresAddress& address);
  // Connects; a failure (password masked) when it cannot. Only to read,
  // every transaction is read-only, so the connection changes nothing.
  static Result<std::unique_ptr<PostgresConnection>> Open(const PostgresAddress& address, Access access);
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
  PostgresConnection(pg_conn* conn, PostgresAddress address)
      : conn_(conn), address_(std::move(address)), name_(address_.Shown()) {}

  pg_conn* conn_;
  PostgresAddress address_;  // to mask its password, should a message repeat it
  std::string name_;
  Refusal refusal_ = Refusal::None;
};

}  // namespace store
