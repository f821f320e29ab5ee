/*
 * Tests with lstat whether a target is still unused as a SQLite path, and unlinks a database
 * together with its journal files.
 */
#include "cli/store/NewDatabaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/PostgresAddress.h"

namespace cli {

bool IsNewDatabaseFile(const std::string& target) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as an existing file.
  return !target.empty() && !store::PostgresAddress::Names(target) && lstat(target.c_str(), &st) != 0 &&
         errno == ENOENT;
}

void RemoveDatabaseFile(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace cli
