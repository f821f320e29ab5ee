// A SqlConnection to a PostgreSQL server through libpq, named by a
// connection URI (postgresql://... or postgres://...) or libpq's key=value
// text. The password comes from libpq's own sources (PGPASSWORD, ~/.pgpass,
// a service file); one written into the address is used, with a warning,
// and is masked in every text this connection shows (PostgresAddress).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "store/Access.h"
#include "store/PostgresAddress.h"
#include "store/SqlConnection.h"

struct pg_conn;
struct pg_result;

namespace store {

class PostgresConnection : public SqlConnection {
 public:
  // What a user should hear about the address itself, whether or not it
  // connects: that it carries a password. Nothing when it carries none (or
  // cannot be read, which Open says).
  static std::optional<std::string> AddressWarning(const PostgresAddress& address);
  // Connects; a failure (password masked) when it cannot. Only to read,
  // every transaction is read-only, so the connection changes nothing.
  // Every call is bounded, whatever the server does: the connection within
  // 10 s, a statement within 5 s (300 s to read), else the connection is
  // dropped and every later statement fails at once. `stopFd`, when
  // readable, ends a call in progress the same way (another thread's stop).
  static Result<std::unique_ptr<PostgresConnection>> Open(const PostgresAddress& address, Access access,
                                                          int stopFd = -1);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Result<void> Run(std::string_view sql, const std::vector<Value>& params = {},
                   std::vector<Row>* rows = nullptr) override;
  // Reads through a cursor, a batch of rows at a time, each fetch within
  // the statement's bound; inside a transaction of its own unless one is
  // open already.
  Result<void> Stream(std::string_view sql, const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& each) override;
  Result<void> Begin() override { return Run("BEGIN"); }
  void Rollback() override;
  Refusal LastRefusal() const override { return refusal_; }
  store::Dialect Dialect() const override { return store::Dialect::Postgresql; }
  const std::string& Name() const override { return name_; }
  bool Lost() const override;

 private:
  PostgresConnection(pg_conn* conn, PostgresAddress address)
      : conn_(conn), address_(std::move(address)), name_(address_.Shown()) {}

  using Clock = std::chrono::steady_clock;
  enum class Wait { Ready, Stopped, TimedOut };
  // Until the socket is ready for `events`, the stop, or the deadline.
  Wait WaitFor(short events, Clock::time_point deadline) const;
  // Sends the statement with its values bound; Receive takes its answer.
  Result<void> Send(std::string_view sql, const std::vector<Value>& params);
  // The answer to the statement sent, within the statement's bound: its
  // rows into `rows` when given, or why it was refused.
  Result<void> Receive(std::vector<Row>* rows);
  // Completes the connection started, within its bound.
  Result<void> Connect();
  // The result of the statement sent, within the statement's bound.
  Result<pg_result*> Answer();
  // Gives the connection up; the failure to report.
  Failure Dropped(const std::string& why);

  pg_conn* conn_;  // null once dropped
  PostgresAddress address_;  // to mask its password, should a message repeat it
  std::string name_;
  Refusal refusal_ = Refusal::None;
  int stopFd_ = -1;
  std::chrono::milliseconds bound_{5000};
  std::string lost_;  // why it was dropped
};

}  // namespace store
