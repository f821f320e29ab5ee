// A database that cannot be opened or written says why in one line and
// takes no row; one that fills up mid-download keeps every record it
// committed; a PostgreSQL password never shows in a message.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/PostgresConnection.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace storetest {
namespace {

using SqliteFaults = StoreTest;

TEST_P(SqliteFaults, AFileThatCannotHoldTheDatabaseIsRefusedInOneLine) {
  std::ofstream(dir_ + "/garbage.db") << "this is not a database, just some text that is long enough\n";
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"a missing folder", dir_ + "/missing/store.db", "cannot open the database"},
      {"a folder", dir_, "cannot"},
      {"a file that is no database", dir_ + "/garbage.db", "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::unique_ptr<store::Database>> db = store::Database::Open(c.path);
    EXPECT_TRUE(FailedWith(db, c.reason));
    EXPECT_EQ(db.Error().find('\n'), std::string::npos) << db.Error();
  }
}

TEST_P(SqliteFaults, AReadOnlyFileIsRefusedBeforeAnyRow) {
  { auto db = Open(); }
  ASSERT_EQ(chmod(target_.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // Root may write a file whatever its mode: the open is tried as nobody.
  const std::string error = RunUnprivileged([&] {
    const Result<std::unique_ptr<store::Database>> db = store::Database::Open(target_);
    return db ? std::string("opened for writing") : db.Error();
  });
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
}

TEST_P(SqliteFaults, AFullDatabaseRefusesTheRecordAndKeepsEveryCommittedOne) {
  auto db = Open();
  ASSERT_TRUE(db);
  Result<std::unique_ptr<store::RecordSink>> started = db->StartDownload({0, "/dev/ttyUSB0", "station"});
  ASSERT_TRUE(Succeeded(started));
  std::unique_ptr<store::RecordSink> sink = std::move(*started);
  ASSERT_TRUE(Succeeded(sink->Write(ClockRow())));
  const std::vector<Rec> small = Records(3, "A");
  for (const Rec& r : small) ASSERT_TRUE(Succeeded(sink->Write(RecordRow(r))));
  // No page more: as a disk with no block left.
  std::vector<store::SqlConnection::Row> pages;
  ASSERT_TRUE(db->Connection().Run("PRAGMA page_count", {}, &pages));
  ASSERT_TRUE(db->Connection().Run("PRAGMA max_page_count = " + *pages[0][0]));
  Result<void> written;
  for (int i = 0; i < 200 && written; ++i)
    written = sink->Write(RecordRow({"2025-06-02T09:00:00", std::string(3000, 'x') + std::to_string(i)}));
  ASSERT_FALSE(written);
  EXPECT_TRUE(FailedWith(written, "full"));
  EXPECT_EQ(written.Error().find('\n'), std::string::npos);
  sink.reset();
  db.reset();
  auto again = Open();
  ASSERT_TRUE(again);
  std::vector<store::SqlConnection::Row> check;
  ASSERT_TRUE(again->Connection().Run("PRAGMA integrity_check", {}, &check));
  EXPECT_EQ(check[0][0].value_or(""), "ok");
  const std::vector<Rec> held = RecordsOf(*again, 1);
  ASSERT_GE(held.size(), 3u) << "the records committed before the disk filled";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(held[i].data, small[i].data);
}

// A database file that is deleted, renamed or replaced while a download
// runs: the next record is refused, so the reader is not reset while its
// records are only in a file no name leads to; the next download opens the
// database at its name again and stores its records there.
TEST_P(SqliteFaults, ADatabaseNoLongerAtItsNameRefusesTheNextRecord) {
  struct Case {
    const char* what;
    void (*change)(const std::string& dir);
    const char* reason;
  };
  const Case cases[] = {
      {"deleted", [](const std::string& dir) { std::filesystem::remove(dir + "/real.db"); }, "is gone"},
      {"renamed", [](const std::string& dir) { std::filesystem::rename(dir + "/real.db", dir + "/moved.db"); },
       "is gone"},
      {"replaced",
       [](const std::string& dir) {
         WriteFile(dir + "/other.db", "");
         std::filesystem::rename(dir + "/other.db", dir + "/real.db");
       },
       "is another file"},
      {"its link turned elsewhere",
       [](const std::string& dir) {
         WriteFile(dir + "/elsewhere.db", "");
         std::filesystem::remove(dir + "/store.db");
         std::filesystem::create_symlink(dir + "/elsewhere.db", dir + "/store.db");
       },
       "is another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The name the user gave is a link to the real file.
    std::filesystem::create_symlink(dir_ + "/real.db", target_);
    auto db = Open();
    ASSERT_TRUE(db);
    Result<std::unique_ptr<store::RecordSink>> started = db->StartDownload({0, "/dev/ttyUSB0", "station"});
    ASSERT_TRUE(Succeeded(started));
    store::RecordSink& sink = **started;
    const std::vector<Rec> records = Records(3, "A");
    ASSERT_TRUE(Succeeded(sink.Write(ClockRow())));
    ASSERT_TRUE(Succeeded(sink.Write(RecordRow(records[0]))));
    c.change(dir_);
    EXPECT_TRUE(FailedWith(sink.Write(RecordRow(records[1])), c.reason));
    EXPECT_TRUE(Succeeded(sink.Finish({store::Outcome::Stopped, 0, false})));

    // The next download of the reader finds the database at its name.
    RunDownload(*db, 0, records, 3, true);
    Result<std::unique_ptr<store::Database>> named = store::Database::Open(target_, store::Access::ReadOnly);
    ASSERT_TRUE(Succeeded(named));
    EXPECT_EQ(RecordRows(**named), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteFaults, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

using PostgresFaults = StoreTest;

TEST_P(PostgresFaults, APasswordInTheUriIsUsedWithAWarningAndShownNowhere) {
  const std::string secret = PostgresServer::kPassword;
  unsetenv("PGPASSWORD");
  // postgresql:///db?host=...&user=...&password=...
  const std::optional<std::string> warning = store::Database::AddressWarning(target_ + "&password=" + secret);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("password"), std::string::npos);
  EXPECT_EQ(warning->find(secret), std::string::npos) << *warning;
  Result<std::unique_ptr<store::Database>> opened = store::Database::Open(target_ + "&password=" + secret);
  ASSERT_TRUE(Succeeded(opened));
  store::Database& db = **opened;
  EXPECT_EQ(db.Name().find(secret), std::string::npos) << db.Name();
  RunDownload(db, 0, Records(2, "A"), 2, true);
  std::vector<store::SqlConnection::Row> rows;
  ASSERT_TRUE(db.Connection().Run("SELECT device || station || started_at FROM downloads", {}, &rows));
  for (const auto& r : rows) EXPECT_EQ(r[0].value_or("").find(secret), std::string::npos);

  // A wrong one is refused without showing it, nor the right one.
  for (const std::string& uri : {target_ + "&password=wrong-Xy7", "postgresql://orvik:wrong-Xy7@/postgres?host=" +
                                                                      target_.substr(target_.find("host=") + 5)}) {
    SCOPED_TRACE(store::PostgresAddress(uri).Shown());
    const Result<std::unique_ptr<store::Database>> refused = store::Database::Open(uri);
    EXPECT_TRUE(FailedWith(refused, "***"));
    const std::string& error = refused.Error();
    EXPECT_EQ(error.find("wrong-Xy7"), std::string::npos) << error;
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Its warning is said even though it does not connect.
    EXPECT_TRUE(store::Database::AddressWarning(uri));
  }
  // Without any password the server's refusal says so, in one line.
  EXPECT_TRUE(FailedWith(store::Database::Open(target_), "cannot connect"));
}

TEST_P(PostgresFaults, ALostConnectionRefusesTheNextRecordInOneLine) {
  auto db = Open();
  ASSERT_TRUE(db);
  Result<std::unique_ptr<store::RecordSink>> started = db->StartDownload({0, "/dev/ttyUSB0", "station"});
  ASSERT_TRUE(Succeeded(started));
  store::RecordSink& sink = **started;
  ASSERT_TRUE(Succeeded(sink.Write(ClockRow())));
  ASSERT_TRUE(Succeeded(sink.Write(RecordRow(Records(1, "A")[0]))));
  Server().Kill();
  const Result<void> refused = sink.Write(RecordRow(Records(2, "A")[1]));
  EXPECT_TRUE(FailedWith(refused, "cannot store a record"));
  EXPECT_EQ(refused.Error().find('\n'), std::string::npos) << refused.Error();
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresFaults, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

TEST(PostgresUri, ThePasswordIsMaskedWhereverItIsWritten) {
  const struct {
    const char* uri;
    const char* masked;
  } rows[] = {
      {"postgresql://u:secret@db.example/scans", "postgresql://u:***@db.example/scans"},
      {"postgres://u:p%40ss@db:5432/scans?sslmode=require", "postgres://u:***@db:5432/scans?sslmode=require"},
      {"postgresql://u@db/scans?password=secret&sslmode=require", "postgresql://u@db/scans?password=***&sslmode=require"},
      {"postgresql://db/scans", "postgresql://db/scans"},  // nothing to mask
      {"postgresql://[::1]:5432/scans", "postgresql://[::1]:5432/scans"},  // a colon of the host is no password
      {"postgresql://u@db:5432/scans?application_name=a@b", "postgresql://u@db:5432/scans?application_name=a@b"},
      // What ends a part of a URI elsewhere is the password's own in it.
      {"postgresql://u:p?ss@db/scans", "postgresql://u:***@db/scans"},
      {"postgresql://u:a:b@db/scans", "postgresql://u:***@db/scans"},
      {"postgresql://u@db/scans?password=a/b?c@d:e&sslmode=require",
       "postgresql://u@db/scans?password=***&sslmode=require"},
      // Written unencoded where libpq would read it otherwise: all of it.
      {"postgresql://u:p@ss@db/scans", "postgresql://u:***@db/scans"},
      {"postgresql://u:se/cret@db/scans", "postgresql://u:***@db/scans"},
      // libpq's key=value text.
      {"host=db password='p w\\'x' dbname=scans", "host=db password=*** dbname=scans"},
      {"host=db password=a/b?c@d dbname=scans", "host=db password=*** dbname=scans"},
      {"host=db password='never closed", "host=db password=***"},
  };
  for (const auto& r : rows) EXPECT_EQ(store::PostgresAddress(r.uri).Shown(), r.masked) << r.uri;

  // An address libpq cannot read, or would read otherwise than written, is
  // refused without quoting the password or a piece of it back (libpq's own
  // message names the token it could not read).
  for (const char* uri : {"postgresql://u:pa%zzss@db/scans", "postgresql://u@db/scans?password=se%zzcret",
                          "postgresql://u:a?b/c@d%zze:f@/scans?host=/tmp", "postgresql://u:se/cr%zzet@db/scans",
                          "host=db password='se%zzcret", "host=db password=se cr%zzet"}) {
    const Result<std::unique_ptr<store::Database>> db = store::Database::Open(uri);
    EXPECT_TRUE(FailedWith(db, "cannot read the database address"));
    EXPECT_EQ(db.Error().find("zz"), std::string::npos) << db.Error();
    EXPECT_FALSE(store::Database::AddressWarning(uri));
  }
}

TEST(PostgresUri, AnAddressIsAPostgresqlUriOrLibpqsKeyValueText) {
  const struct {
    const char* target;
    bool postgres;
  } rows[] = {
      {"postgresql://db/scans", true}, {"postgres://db/scans", true},  {"host=/run/pg dbname=scans", true},
      {" dbname = scans", true},       {"scans.db", false},            {"a=b.db", false},
      {"./host=x.db", false},          {"/var/lib/orvik/scans.db", false},
  };
  for (const auto& r : rows) EXPECT_EQ(store::PostgresAddress::Names(r.target), r.postgres) << r.target;
}

}  // namespace
}  // namespace storetest
