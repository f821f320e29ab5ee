// What the store tests share: a database on SQLite (a file in a fresh
// folder) or on a real PostgreSQL server, and downloads run through a sink
// the way `orvik download` runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/Database.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"

namespace storetest {

// One record as a reader reports it.
struct Rec {
  std::string timestamp;  // YYYY-MM-DDTHH:MM:SS
  std::string data;
  friend bool operator==(const Rec&, const Rec&) = default;
};

// `count` records named prefix1, prefix2, ..., 16 s apart from 2025-06-02 08:30.
std::vector<Rec> Records(int count, const std::string& prefix);
constexpr char kStoreClock[] = "2025-06-02T08:30:00";

store::InputRow ClockRow(const std::string& clock = kStoreClock);
store::InputRow RecordRow(const Rec& r);

// One download through a sink: the clock, the first `upTo` records, then
// the end (with the reset acknowledged or not). Fails the test when a
// write is refused.
store::Tally RunDownload(store::Database& db, std::int64_t readerId, const std::vector<Rec>& records,
                         std::size_t upTo, bool reset);

// The records a download read, as the database holds them (its store,
// positions 1 to its count), in order.
std::vector<Rec> RecordsOf(store::Database& db, std::int64_t download);
// Every record row, and every distinct reader store.
std::int64_t RecordRows(store::Database& db);
std::int64_t StoreRows(store::Database& db);
store::DownloadSummary DownloadRow(store::Database& db, std::int64_t id);

// The server of this test process, started on first use.
PostgresServer& Server();

// A fresh database for each test on the backend of the parameter
// ("sqlite" or "postgresql"); skipped when no PostgreSQL server can run.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new connection to the test's database.
  std::unique_ptr<store::Database> Open();
  bool Postgres() const { return GetParam() == "postgresql"; }

  std::optional<TempDir> folder_;  // a fresh one at each SetUp
  std::string dir_;
  std::string target_;
  std::string database_;  // PostgreSQL: the test's database
};

}  // namespace storetest
