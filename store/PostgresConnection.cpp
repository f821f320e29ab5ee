#include "store/PostgresConnection.h"

#include <libpq-fe.h>

#include <cstring>
#include <utility>
#include <vector>

namespace store {

namespace {

// How long a connection attempt may take before it is given up, seconds.
constexpr const char* kConnectTimeout = "10";

// Our statements are constants written with ? for every value; PostgreSQL
// numbers its placeholders.
std::string Numbered(std::string_view sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?')
      out += "$" + std::to_string(++n);
    else
      out += c;
  }
  return out;
}

std::string WithoutTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // libpq's messages can run over several lines; a reason is one line.
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

std::optional<std::string> PostgresConnection::AddressWarning(const PostgresAddress& address) {
  const Result<std::string> password = address.Password();
  if (!password || password->empty()) return std::nullopt;
  return "the database address carries a password, which other users can see in the process list; "
         "put it in PGPASSWORD, ~/.pgpass or a service file instead";
}

Result<std::unique_ptr<PostgresConnection>> PostgresConnection::Open(const PostgresAddress& address,
                                                                    Access access) {
  const std::string& name = address.Shown();
  if (const Result<std::string> parsed = address.Password(); !parsed)
    return Failure{"cannot read the database address " + name + ": " + parsed.Error()};

  const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {address.Text().c_str(), kConnectTimeout, "orvik", nullptr};
  // expand_dbname: the address given as dbname is taken apart into its
  // settings.
  pg_conn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) return Failure{"cannot connect to " + name + ": out of memory"};
  std::unique_ptr<PostgresConnection> c(new PostgresConnection(conn, address));
  if (PQstatus(conn) != CONNECTION_OK)
    return Failure{"cannot connect to " + name + ": " + address.Masked(WithoutTrailingNewlines(PQerrorMessage(conn)))};
  // Warnings of the server (NOTICE) are not the program's business.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  Result<void> set = c->Run("SET client_min_messages TO warning");
  if (set) set = c->Run("SET synchronous_commit TO on");
  if (set && access == Access::ReadOnly) set = c->Run("SET default_transaction_read_only TO on");
  if (!set) return Failure{"cannot use " + name + ": " + set.Error()};
  return c;
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

Result<void> PostgresConnection::Run(std::string_view sql, const std::vector<Value>& params,
                                     std::vector<Row>* rows) {
  refusal_ = Refusal::None;
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
      texts[i] = std::to_string(*n);
      values[i] = texts[i].c_str();
    } else if (const auto* s = std::get_if<std::string>(&params[i])) {
      values[i] = s->c_str();
    }
  }
  const std::string text = Numbered(sql);
  PGresult* result =
      PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    if (code.starts_with("23"))  // integrity constraint violation
      refusal_ = Refusal::Constraint;
    else if (code == "40001" || code == "40P01")  // serialization failure, deadlock
      refusal_ = Refusal::Conflict;
    else
      refusal_ = Refusal::Other;
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string reason = address_.Masked(WithoutTrailingNewlines(message ? message : PQerrorMessage(conn_)));
    if (PQstatus(conn_) != CONNECTION_OK) reason = "the connection to " + name_ + " is lost: " + reason;
    PQclear(result);
    return Failure{reason};
  }
  if (rows != nullptr) {
    const int n = PQntuples(result);
    const int columns = PQnfields(result);
    for (int r = 0; r < n; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, r, c))
          row.emplace_back();
        else
          row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
      }
      rows->push_back(std::move(row));
    }
  }
  PQclear(result);
  return {};
}

void PostgresConnection::Rollback() {
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  const Refusal refusal = refusal_;
  PQclear(PQexec(conn_, "ROLLBACK"));
  refusal_ = refusal;
}

}  // namespace store
