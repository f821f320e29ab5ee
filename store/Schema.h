// The store's tables, the same on SQLite and PostgreSQL:
//
//   downloads  one row per Download: reader ID, device, station, start and
//              end (UTC), outcome (running, complete, failed, stopped), the
//              ComError code, the reader's store clock, whether the reader
//              acknowledged its reset, the reader store it read, the earlier
//              download it took over, how many of its records were new and
//              how many already held.
//   stores     one row per reader store: a reader's records between two
//              resets, named by reader ID and store clock; closed_by is the
//              download whose reset ended it, after which it takes nothing.
//   records    one row per record of a store, once: its position in the
//              store (1 for the first), the download that stored it, its
//              ISO 8601 timestamp, the control's date and time texts, its
//              data.
//   orvik_schema  the version of these tables (kSchemaVersion); a
//              database without it is of version 1.
//
// The database itself refuses a second record at a position of a store
// (UNIQUE), and refuses a record or a download for a store that is closed
// (a trigger), so no program can store a record twice or merge a finished
// download.
#pragma once

#include <cstdint>

#include "platform/base/Result.h"
#include "store/SqlConnection.h"

namespace store {

// The version of the tables this program writes. Version 2 added the ID
// the reader reported and its clock's drift to the downloads.
inline constexpr std::int64_t kSchemaVersion = 2;

// Creates whatever of the schema is missing and migrates tables of an
// earlier version in place, in one transaction (every row kept); a failure,
// with the database's reason, when it refuses it, and a one-line refusal of
// tables from a newer program.
Result<void> CreateSchema(SqlConnection& db);
// Whether the database holds the program's tables, changing nothing: their
// version (1 up to kSchemaVersion); a failure says what is missing, why
// they cannot be read or that a newer program wrote them.
Result<std::int64_t> CheckSchema(SqlConnection& db);

}  // namespace store
