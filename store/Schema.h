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
//
// The database itself refuses a second record at a position of a store
// (UNIQUE), and refuses a record or a download for a store that is closed
// (a trigger), so no program can store a record twice or merge a finished
// download.
#pragma once

#include "platform/base/Result.h"
#include "store/SqlConnection.h"

namespace store {

// Creates whatever of the schema is missing, in one transaction; a failure,
// with the database's reason, when it refuses it.
Result<void> CreateSchema(SqlConnection& db);
// Whether the database holds the program's tables, changing nothing; a
// failure says what is missing or why it cannot be read.
Result<void> CheckSchema(SqlConnection& db);

}  // namespace store
