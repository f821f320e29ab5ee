// How a command uses a database: to store downloads (the schema is created
// when missing, a SQLite file switched to its durable journal) or only to
// read them (nothing is created or changed, and a database without the
// program's tables is refused).
#pragma once

namespace store {

enum class Access {
  ReadWrite,
  ReadOnly,
};

}  // namespace store
