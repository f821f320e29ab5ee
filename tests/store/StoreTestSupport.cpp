#include "tests/store/StoreTestSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/ResultAssertions.h"

namespace storetest {

std::vector<Rec> Records(int count, const std::string& prefix) {
  std::vector<Rec> out;
  for (int i = 1; i <= count; ++i) {
    const int seconds = 16 * i;
    char ts[32];
    std::snprintf(ts, sizeof ts, "2025-06-02T08:%02d:%02d", 30 + seconds / 60, seconds % 60);
    out.push_back({ts, prefix + std::to_string(i)});
  }
  return out;
}

store::InputRow ClockRow(const std::string& clock) {
  store::InputRow row;
  row.type = 0;
  row.timestamp = clock;
  row.date = clock.substr(0, 10);
  row.time = clock.substr(11);
  row.controlDate = "20250602";
  row.controlTime = "08:30:00 am";
  return row;
}

store::InputRow RecordRow(const Rec& r) {
  store::InputRow row;
  row.type = 1;
  row.timestamp = r.timestamp;
  row.date = r.timestamp.substr(0, 10);
  row.time = r.timestamp.substr(11);
  row.controlDate = "20250602";
  row.controlTime = r.timestamp.substr(11) + " am";
  row.record = r.data;
  return row;
}

store::Tally RunDownload(store::Database& db, std::int64_t readerId, const std::vector<Rec>& records,
                         std::size_t upTo, bool reset) {
  Result<std::unique_ptr<store::RecordSink>> started = db.StartDownload({readerId, "/dev/ttyUSB0", "station"});
  EXPECT_TRUE(Succeeded(started));
  if (!started) return {};
  store::RecordSink* sink = started->get();
  EXPECT_TRUE(Succeeded(sink->Write(ClockRow())));
  for (std::size_t i = 0; i < upTo && i < records.size(); ++i)
    EXPECT_TRUE(Succeeded(sink->Write(RecordRow(records[i]))));
  store::DownloadEnd end;
  end.outcome = reset ? store::Outcome::Complete : store::Outcome::Failed;
  end.comError = reset ? 0 : 25;
  end.resetAcknowledged = reset;
  EXPECT_TRUE(Succeeded(sink->Finish(end)));
  return sink->Counts();
}

std::vector<Rec> RecordsOf(store::Database& db, std::int64_t download) {
  std::vector<Rec> out;
  store::RecordFilter filter;
  filter.download = download;
  EXPECT_TRUE(Succeeded(db.Records(filter, [&](const store::StoredRecord& r) {
    out.push_back({r.timestamp, r.data});
    return true;
  })));
  return out;
}

namespace {

std::int64_t Count(store::Database& db, const char* sql) {
  std::vector<store::SqlConnection::Row> rows;
  EXPECT_TRUE(Succeeded(db.Connection().Run(sql, {}, &rows)));
  return rows.empty() || !rows[0][0] ? -1 : std::stoll(*rows[0][0]);
}

}  // namespace

std::int64_t RecordRows(store::Database& db) { return Count(db, "SELECT COUNT(*) FROM records"); }
std::int64_t StoreRows(store::Database& db) { return Count(db, "SELECT COUNT(*) FROM stores"); }

store::DownloadSummary DownloadRow(store::Database& db, std::int64_t id) {
  const Result<std::vector<store::DownloadSummary>> all = db.Downloads();
  EXPECT_TRUE(Succeeded(all));
  if (!all) return {};
  for (const store::DownloadSummary& d : *all)
    if (d.id == id) return d;
  ADD_FAILURE() << "no download " << id;
  return {};
}

PostgresServer& Server() {
  static PostgresServer server;
  return server;
}

void StoreTest::SetUp() {
  folder_.emplace();
  ASSERT_TRUE(folder_->Ok());
  dir_ = folder_->Path();
  if (!Postgres()) {
    target_ = dir_ + "/store.db";
    return;
  }
  PostgresServer& server = Server();
  if (server.BinDir().empty()) GTEST_SKIP() << server.Error();
  ASSERT_TRUE(server.Running()) << server.Error();
  static int databases = 0;
  database_ = "store_" + std::to_string(++databases);
  ASSERT_TRUE(Succeeded(server.CreateDatabase(database_)));
  setenv("PGPASSWORD", PostgresServer::kPassword, 1);
  target_ = server.Uri(database_);
}

void StoreTest::TearDown() { folder_.reset(); }

std::unique_ptr<store::Database> StoreTest::Open() {
  EXPECT_FALSE(store::Database::AddressWarning(target_));
  Result<std::unique_ptr<store::Database>> db = store::Database::Open(target_);
  EXPECT_TRUE(Succeeded(db));
  if (!db) return nullptr;
  return std::move(*db);
}

}  // namespace storetest
