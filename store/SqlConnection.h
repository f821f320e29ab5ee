// One connection to a SQL database, as the store's rules use it: statements
// with ? placeholders whose values are always bound, never spliced into the
// text, and rows back as texts. SQLite and PostgreSQL stand behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Result.h"
#include "store/Dialect.h"

namespace store {

class SqlConnection {
 public:
  // A bound value: NULL, an integer or a text.
  using Value = std::variant<std::monostate, std::int64_t, std::string>;
  // One result row; a NULL column is nothing.
  using Row = std::vector<std::optional<std::string>>;

  // What kind of refusal the last statement met, for the callers that act
  // on it (a transaction run again after a conflict).
  enum class Refusal {
    None,
    Constraint,  // a UNIQUE, CHECK or trigger refused the change
    Conflict,    // a concurrent transaction won; run the transaction again
    Other,
  };

  virtual ~SqlConnection() = default;

  // Runs one statement with its ? placeholders bound in order to `params`;
  // the result rows go to `rows` when given. A failure says why the
  // database refused it, and LastRefusal() what kind of refusal it was.
  virtual Result<void> Run(std::string_view sql, const std::vector<Value>& params = {},
                           std::vector<Row>* rows = nullptr) = 0;
  // Runs one query and hands its rows to `each` as they are read, one at a
  // time, never the whole result in memory (the row given is reused for the
  // next: copy what is kept); `each` returns false to stop early. `each`
  // must not use this connection. A failure says why the rows could not be
  // read, also after some were given.
  virtual Result<void> Stream(std::string_view sql, const std::vector<Value>& params,
                              const std::function<bool(const Row&)>& each);
  // Starts a transaction that takes the write lock at once.
  virtual Result<void> Begin() = 0;
  Result<void> Commit() { return Run("COMMIT"); }
  // Rolls back an open transaction; keeps LastRefusal() of the failure
  // before it.
  virtual void Rollback() = 0;

  // Refusal::None after a statement that succeeded.
  virtual Refusal LastRefusal() const = 0;
  virtual store::Dialect Dialect() const = 0;
  // The database as a user may see it in a message (a password masked).
  virtual const std::string& Name() const = 0;
  // Whether what the connection writes into is still the database the
  // user named: a failure when a file was deleted, renamed or replaced
  // since it was opened. A server is always itself.
  virtual Result<void> StillAtItsName() const { return {}; }
  // Whether the connection is gone (a server that stopped answering or
  // closed it): every statement fails until the database is opened again.
  virtual bool Lost() const { return false; }
  // How long a statement waits for another program's lock on the database
  // before it is refused as a conflict (where the database waits itself).
  virtual void SetLockWait(std::chrono::milliseconds) {}
};

}  // namespace store
