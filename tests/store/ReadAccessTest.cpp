// The commands that only read open a database so that they change nothing:
// a file that is not the program's store is refused in one line and left as
// it was, byte for byte and with nothing beside it; a store the user may
// only read is read, on SQLite as a file and folder of mode 0444/0555 and on
// PostgreSQL as a role that may only SELECT.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "tests/store/StoreTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace storetest {
namespace {

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A SQLite database of some other program: one table, a rollback journal.
void OtherProgramsDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text)"
                             " VALUES ('keep me')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

using SqliteReading = StoreTest;

TEST_P(SqliteReading, AFileThatIsNotTheStoreIsRefusedAndLeftAsItWas) {
  OtherProgramsDatabase(dir_ + "/other.db");
  WriteFile(dir_ + "/empty.db", "");
  WriteFile(dir_ + "/notes.txt", "this is not a database, just some text that is long enough\n");
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"another program's database", dir_ + "/other.db", "no table downloads, stores, records"},
      {"an empty file", dir_ + "/empty.db", "no table downloads, stores, records"},
      {"a file that is no database", dir_ + "/notes.txt", "not a database"},
      {"a missing file", dir_ + "/missing.db", "cannot open the database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> before = Entries(dir_);
    const std::string bytes = ReadFile(c.path);
    const Result<std::unique_ptr<store::Database>> db = store::Database::Open(c.path, store::Access::ReadOnly);
    EXPECT_TRUE(FailedWith(db, c.reason));
    EXPECT_EQ(db.Error().find('\n'), std::string::npos) << db.Error();
    EXPECT_EQ(Entries(dir_), before);
    EXPECT_EQ(ReadFile(c.path), bytes);
  }
}

// What a reader of the store sees, as one text: downloads and records.
std::string Reading(const std::string& path) {
  const Result<std::unique_ptr<store::Database>> db = store::Database::Open(path, store::Access::ReadOnly);
  if (!db) return db.Error();
  const Result<std::vector<store::DownloadSummary>> downloads = (*db)->Downloads();
  if (!downloads) return downloads.Error();
  std::string seen = std::to_string(downloads->size()) + " downloads:";
  const Result<void> read = (*db)->Records({}, [&](const store::StoredRecord& r) {
    seen += " " + r.data;
    return true;
  });
  return read ? seen : read.Error();
}

TEST_P(SqliteReading, AStoreTheUserMayOnlyReadIsRead) {
  for (const bool writerOpen : {false, true}) {
    SCOPED_TRACE(writerOpen ? "while the program that writes it has it open" : "closed");
    TearDown();
    SetUp();
    auto writer = Open();
    ASSERT_TRUE(writer);
    RunDownload(*writer, 7, Records(3, "A"), 3, true);
    if (!writerOpen) writer.reset();
    ASSERT_EQ(chmod(target_.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    const std::set<std::string> before = Entries(dir_);
    // Root may write whatever the modes: the reading is done as nobody.
    EXPECT_EQ(RunUnprivileged([&] { return Reading(target_); }), "1 downloads: A1 A2 A3");
    EXPECT_EQ(Entries(dir_), before);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteReading, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

using PostgresReading = StoreTest;

TEST_P(PostgresReading, ARoleThatMayOnlySelectReadsTheStore) {
  {
    auto writer = Open();
    ASSERT_TRUE(writer);
    RunDownload(*writer, 7, Records(3, "A"), 3, true);
  }
  const std::string role = "reader_of_" + database_;
  ASSERT_TRUE(Succeeded(Server().Execute(
      database_, "CREATE ROLE " + role + " LOGIN PASSWORD '" + PostgresServer::kPassword + "';"
                 " GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role)));
  const std::string uri = Server().Uri(database_, role);
  EXPECT_EQ(Reading(uri), "1 downloads: A1 A2 A3");
  // The same role cannot use the store for a download.
  EXPECT_FALSE(store::Database::Open(uri, store::Access::ReadWrite));
}

TEST_P(PostgresReading, ADatabaseWithoutTheStoreIsRefusedAndGetsNoTable) {
  const Result<std::unique_ptr<store::Database>> db = store::Database::Open(target_, store::Access::ReadOnly);
  EXPECT_TRUE(FailedWith(db, "no table downloads, stores, records"));
  EXPECT_EQ(db.Error().find('\n'), std::string::npos) << db.Error();
  // The owner sees no table of the store created.
  ASSERT_TRUE(Succeeded(Server().Execute(
      database_, "DO $$ BEGIN IF to_regclass('downloads') IS NOT NULL THEN RAISE 'downloads exists'; END IF; END $$")));
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresReading, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace storetest
