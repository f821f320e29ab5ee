// Which SQL a connection speaks. The store's statements are the same on
// both but for the schema's text, the row locks PostgreSQL needs (SQLite
// locks the whole file) and a few functions.
#pragma once

namespace store {

enum class Dialect {
  Sqlite,
  Postgresql,
};

}  // namespace store
