#include "store/PostgresConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace store {

namespace {

// How long a connection attempt may take before it is given up: libpq's
// own bound for each address it tries, and ours for the whole.
constexpr const char* kConnectTimeout = "5";
constexpr std::chrono::milliseconds kConnectBound{10000};
// How long a statement may take before the connection is given up: a
// download's statements are small; a read command's may return many rows.
constexpr std::chrono::milliseconds kWritingBound{5000};
constexpr std::chrono::milliseconds kReadingBound{300000};
// How many rows a cursor hands over at a time: few enough to hold, enough
// that the round trips cost little.
constexpr std::size_t kStreamBatch = 4000;

std::string Seconds(std::chrono::milliseconds duration) {
  return std::to_string(duration.count() / 1000) + " s";
}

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
                                                                    Access access, int stopFd) {
  const std::string& name = address.Shown();
  if (const Result<std::string> parsed = address.Password(); !parsed)
    return Failure{"cannot read the database address " + name + ": " + parsed.Error()};

  // Keepalives notice a server that went away without a word; the bounds
  // below notice one that stopped answering.
  const char* keywords[] = {"dbname",         "connect_timeout",     "application_name", "keepalives",
                            "keepalives_idle", "keepalives_interval", "keepalives_count", nullptr};
  const char* values[] = {address.Text().c_str(), kConnectTimeout, "orvik", "1", "10", "5", "3", nullptr};
  // expand_dbname: the address given as dbname is taken apart into its
  // settings.
  pg_conn* conn = PQconnectStartParams(keywords, values, 1);
  if (conn == nullptr) return Failure{"cannot connect to " + name + ": out of memory"};
  std::unique_ptr<PostgresConnection> c(new PostgresConnection(conn, address));
  c->stopFd_ = stopFd;
  c->bound_ = access == Access::ReadOnly ? kReadingBound : kWritingBound;
  if (const Result<void> connected = c->Connect(); !connected)
    return Failure{"cannot connect to " + name + ": " + connected.Error()};
  // Warnings of the server (NOTICE) are not the program's business.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  Result<void> set = c->Run("SET client_min_messages TO warning");
  if (set) set = c->Run("SET synchronous_commit TO on");
  if (set && access == Access::ReadOnly) set = c->Run("SET default_transaction_read_only TO on");
  if (!set) return Failure{"cannot use " + name + ": " + set.Error()};
  return c;
}

PostgresConnection::~PostgresConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

Result<void> PostgresConnection::Run(std::string_view sql, const std::vector<Value>& params,
                                     std::vector<Row>* rows) {
  if (Result<void> sent = Send(sql, params); !sent) return sent;
  return Receive(rows);
}

Result<void> PostgresConnection::Send(std::string_view sql, const std::vector<Value>& params) {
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
  if (conn_ == nullptr) {
    refusal_ = Refusal::Other;
    return Failure{"the connection to " + name_ + " is lost: " + lost_};
  }
  if (PQsendQueryParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                        nullptr, 0) == 0) {
    refusal_ = Refusal::Other;
    const std::string reason = address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_)));
    if (PQstatus(conn_) != CONNECTION_OK) return Dropped(reason);
    return Failure{reason};
  }
  return {};
}

Result<void> PostgresConnection::Receive(std::vector<Row>* rows) {
  Result<PGresult*> answered = Answer();
  if (!answered) return Failure{answered.Error()};
  PGresult* result = *answered;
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

Result<void> PostgresConnection::Stream(std::string_view sql, const std::vector<Value>& params,
                                        const std::function<bool(const Row&)>& each) {
  // A cursor lives in a transaction; one the caller opened holds it, else
  // it gets one of its own, which only reads.
  const bool own = conn_ != nullptr && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  const auto fail = [&](Result<void> failed) {
    if (own) Rollback();
    return failed;
  };
  if (own) {
    if (Result<void> begun = Run("BEGIN READ ONLY"); !begun) return fail(begun);
    // Every row is read: the plan that reads them all soonest, not the one
    // that gives the first soonest (a cursor's usual choice).
    if (Result<void> set = Run("SET LOCAL cursor_tuple_fraction TO 1"); !set) return fail(set);
  }
  if (Result<void> declared = Run("DECLARE orvik_stream NO SCROLL CURSOR FOR " + std::string(sql), params); !declared)
    return fail(declared);
  // The next batch is asked for before this one is handed on, so the
  // server reads it while the rows are written.
  const std::string fetch = "FETCH FORWARD " + std::to_string(kStreamBatch) + " FROM orvik_stream";
  if (Result<void> sent = Send(fetch, {}); !sent) return fail(sent);
  bool asked = true;     // a batch is on its way
  bool stopped = false;  // `each` wants no more: a batch on its way is taken and dropped
  std::vector<Row> rows;
  while (asked) {
    rows.clear();
    if (Result<void> fetched = Receive(&rows); !fetched) return fail(fetched);
    asked = false;
    if (stopped) continue;
    if (rows.size() == kStreamBatch) {
      if (Result<void> sent = Send(fetch, {}); !sent) return fail(sent);
      asked = true;
    }
    for (const Row& row : rows) {
      if (!each(row)) {
        stopped = true;
        break;
      }
    }
  }
  Result<void> closed = Run("CLOSE orvik_stream");
  if (closed && own) closed = Commit();
  if (!closed) return fail(closed);
  return {};
}

void PostgresConnection::Rollback() {
  if (conn_ == nullptr || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  const Refusal refusal = refusal_;
  static_cast<void>(Run("ROLLBACK"));
  refusal_ = refusal;
}

bool PostgresConnection::Lost() const { return conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD; }

PostgresConnection::Wait PostgresConnection::WaitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::TimedOut;
    pollfd fds[2] = {{PQsocket(conn_), events, 0}, {stopFd_, POLLIN, 0}};
    const int n = poll(fds, stopFd_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) return Wait::Ready;  // the next call says what is wrong
    if (n <= 0) continue;
    if (stopFd_ >= 0 && fds[1].revents != 0) return Wait::Stopped;
    if (fds[0].revents != 0) return Wait::Ready;
  }
}

Result<void> PostgresConnection::Connect() {
  const Clock::time_point deadline = Clock::now() + kConnectBound;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (PQstatus(conn_) == CONNECTION_BAD || state == PGRES_POLLING_FAILED)
      return Failure{address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_)))};
    if (state == PGRES_POLLING_OK) break;
    const Wait wait = WaitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
    if (wait == Wait::TimedOut) return Failure{"the server did not answer within " + Seconds(kConnectBound)};
    if (wait == Wait::Stopped) return Failure{"stopped"};
    state = PQconnectPoll(conn_);
  }
  if (PQsetnonblocking(conn_, 1) != 0) return Failure{address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_)))};
  return {};
}

Result<PGresult*> PostgresConnection::Answer() {
  const Clock::time_point deadline = Clock::now() + bound_;
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) return Dropped(address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_))));
    const Wait wait = WaitFor(POLLOUT | POLLIN, deadline);
    if (wait != Wait::Ready) return Dropped(wait == Wait::Stopped ? "stopped" : "no answer within " + Seconds(bound_));
    if (PQconsumeInput(conn_) == 0) return Dropped(address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_))));
  }
  PGresult* last = nullptr;
  for (;;) {
    while (PQisBusy(conn_) == 0) {
      PGresult* next = PQgetResult(conn_);
      if (next == nullptr) {
        if (last == nullptr) return Dropped(address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_))));
        return last;
      }
      PQclear(last);
      last = next;
    }
    const Wait wait = WaitFor(POLLIN, deadline);
    if (wait != Wait::Ready) {
      PQclear(last);
      return Dropped(wait == Wait::Stopped ? "stopped" : "no answer within " + Seconds(bound_));
    }
    if (PQconsumeInput(conn_) == 0) {
      PQclear(last);
      return Dropped(address_.Masked(WithoutTrailingNewlines(PQerrorMessage(conn_))));
    }
  }
}

Failure PostgresConnection::Dropped(const std::string& why) {
  // Whatever the server still does for this connection ends with it: a
  // transaction left open is rolled back once the server sees it closed.
  PQfinish(conn_);
  conn_ = nullptr;
  lost_ = why;
  refusal_ = Refusal::Other;
  return Failure{"the connection to " + name_ + " is lost: " + why};
}

}  // namespace store
