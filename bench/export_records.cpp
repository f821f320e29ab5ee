// What `orvik export` costs over a large store: 1,000,000 records in 1,250
// reader stores of 800 (one download each), written straight into the
// tables of a SQLite file and of a PostgreSQL database on a server the
// benchmark starts (skipped without the server's programs). Each case runs
// `orvik export --db STORE --output FILE` as a child process, one run:
//   rows_per_s    records exported a second, by the wall clock, from the
//                 program's start to its exit (opening the store included);
//   peak_rss_MB   the program's peak resident size (ru_maxrss);
//   file_MB       the size of the file written.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/DownloadRig.h"
#include "store/Database.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::int64_t kRecords = 1000000;
constexpr std::int64_t kPerStore = 800;

// The downloads, their stores and their records, in one transaction.
Result<void> Fill(store::Database& db, bool postgres) {
  store::SqlConnection& c = db.Connection();
  const std::int64_t stores = kRecords / kPerStore;
  const std::string numbers = postgres ? "SELECT i FROM generate_series(0, CAST(? AS BIGINT) - 1) AS g(i)"
                                       : "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
                                         " SELECT i FROM n";
  if (Result<void> begun = c.Begin(); !begun) return begun;
  Result<void> done = c.Run("INSERT INTO stores (id, reader_id, store_clock) SELECT i + 1, 300 + i % 16,"
                            " '2025-06-02T08:30:00' FROM (" + numbers + ") AS s",
                            {stores});
  if (done)
    done = c.Run("INSERT INTO downloads (id, reader_id, device, station, started_at, ended_at, outcome, com_error,"
                 " store_clock, reset_acknowledged, store, records_new, reported_reader_id)"
                 " SELECT i + 1, 0, '/dev/ttyUSB' || (i % 4), 'dock-' || (i % 3), '2025-06-02T09:00:00Z',"
                 " '2025-06-02T09:02:00Z', 'complete', 0, '2025-06-02T08:30:00', 1, i + 1, ?, 300 + i % 16"
                 " FROM (" + numbers + ") AS s",
                 {kPerStore, stores});
  // In slices, each within a statement's bound on a server.
  constexpr std::int64_t kSlice = 50000;
  for (std::int64_t from = 0; done && from < kRecords; from += kSlice)
    done = c.Run("INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
                 " SELECT j / ? + 1, j % ? + 1, j / ? + 1, '2025-06-02T08:31:16', '20250602', '08:31:16 am',"
                 " 'ITEM-' || j FROM (SELECT i + ? AS j FROM (" + numbers + ") AS n) AS s",
                 {kPerStore, kPerStore, kPerStore, from, kSlice});
  if (done) done = c.Commit();
  if (!done) c.Rollback();
  return done;
}

// A store of the million records, made once for every case of its kind.
struct Store {
  TempDir folder;
  std::optional<PostgresServer> server;
  std::string target;
  std::string error;

  explicit Store(bool postgres) {
    if (postgres) {
      server.emplace();
      if (server->BinDir().empty() || !server->Running()) {
        error = "no PostgreSQL server: " + server->Error();
        return;
      }
      if (const Result<void> made = server->CreateDatabase("export"); !made) {
        error = made.Error();
        return;
      }
      setenv("PGPASSWORD", PostgresServer::kPassword, 1);
      target = server->Uri("export");
    } else {
      target = folder.File("records.db");
    }
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(target);
    if (!db) {
      error = db.Error();
      return;
    }
    if (const Result<void> filled = Fill(**db, postgres); !filled) error = filled.Error();
  }
};

Store& StoreOf(bool postgres) {
  static Store sqlite(false);
  if (!postgres) return sqlite;
  static Store server(true);
  return server;
}

void Export(benchmark::State& state, bool postgres, const char* format) {
  Store& store = StoreOf(postgres);
  if (!store.error.empty()) {
    state.SkipWithError(store.error.c_str());
    return;
  }
  const std::string output = store.folder.File(std::string("records.") + format);
  benchrig::ChildResult r;
  for (auto _ : state) {
    r = benchrig::RunMeasured({benchrig::ProgramDirectory() + "/orvik", "export", "--db", store.target, "--format",
                               format, "--output", output});
    state.SetIterationTime(r.wallSeconds);
  }
  if (r.status != 0) {
    state.SkipWithError("orvik export failed");
    return;
  }
  struct stat st {};
  stat(output.c_str(), &st);
  state.counters["rows_per_s"] = static_cast<double>(kRecords) / r.wallSeconds;
  state.counters["peak_rss_MB"] = static_cast<double>(r.peakResidentKiB) / 1024.0;
  state.counters["cpu_s"] = r.cpuSeconds;
  state.counters["file_MB"] = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
}

BENCHMARK_CAPTURE(Export, SqliteCsv, false, "csv")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, SqliteJson, false, "json")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, PostgresCsv, true, "csv")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, PostgresJson, true, "json")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
