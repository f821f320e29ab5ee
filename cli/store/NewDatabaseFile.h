// A SQLite database file that a run of the program is about to make: made
// only once it is needed, or removed again when the run fails before it
// used it, so that a failed start leaves no empty database behind.
#pragma once

#include <string>

namespace cli {

// True when target names a SQLite file that does not exist yet (not a
// PostgreSQL address).
bool IsNewDatabaseFile(const std::string& target);

// Removes the file and the journal files SQLite keeps beside it.
void RemoveDatabaseFile(const std::string& path);

}  // namespace cli
