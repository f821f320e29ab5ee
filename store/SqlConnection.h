// One connection to a SQL database, as the store's rules use it: statements
// with ? placeholders whose values are always bound, never spliced into the
// text, and rows back as texts. SQLite and PostgreSQL stand behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace store {

class SqlConnection {
 public:
  // A bound value: NULL, an integer or a text.
  using Value = std::variant<std::monostate, std::int64_t, std::string>;
  // One result row; a NULL column is nothing.
  using Row = std::vector<std::optional<std::string>>;

  enum class Failure {
    None,
    Constraint,  // a UNIQUE, CHECK or trigger refused the change
    Conflict,    // a concurrent transaction won; run the transaction again
    Other,
  };

  virtual ~SqlConnection() = default;

  // Runs one statement with its ? placeholders bound in order to `params`;
  // the result rows go to `rows` when given. False, with Error() and
  // LastFailure(), when the database refused it.
  virtual bool Run(std::string_view sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr) = 0;
  // Starts a transaction that takes the write lock at once.
  virtual bool Begin() = 0;
  bool Commit() { return Run("COMMIT"); }
  // Rolls back an open transaction; keeps Error() of the failure before it.
  virtual void Rollback() = 0;

  virtual const std::string& Error() const = 0;
  virtual Failure LastFailure() const = 0;
  // "sqlite" or "postgresql": the two differ only in their schema text.
  virtual std::string_view Dialect() const = 0;
  // The database as a user may see it in a message (a password masked).
  virtual const std::string& Name() const = 0;
};

}  // namespace store
