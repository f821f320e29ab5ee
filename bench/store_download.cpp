// What the database costs a Download, on the virtual clock (the line and
// the control's own periods cost no real time there, so what is left is
// the program's work):
//   BM_FullStoreCsv             one Download of a full store (13,056 bytes,
//                               816 records) through the control, every row
//                               written to a CSV file and synced;
//   BM_FullStoreSqlite          the same into a fresh SQLite database, one
//                               commit (synced write-ahead log) a record;
//                               its time minus the CSV one is what the
//                               database adds (goal: under 1 s);
//   BM_ThousandDownloadsOneDb   1,000 Downloads of a 320-byte store (20
//                               records) into one database: resident size
//                               after the 10th, 100th, 500th and 1,000th,
//                               and how much of its growth is SQLite's
//                               page cache filling up to its bound.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/DownloadRig.h"
#include "cli/exchange/ControlTimestamps.h"
#include "store/FileRecordSink.h"
#include "store/Database.h"
#include "tests/support/TempDir.h"

namespace {

using namespace benchrig;

constexpr int kFullStore = 13056;

// A folder of its own on the disk the tests use, removed at the end.
struct Scratch {
  TempDir folder;
  const std::string path = folder.Path();
};

// Every ComInput of control 0 into `sink`, as `orvik download` hands it on
// (formats 4 and 3, read back as ISO 8601).
void RouteRows(HostRig& rig, store::RecordSink*& sink, bool& failed) {
  if (!rig.Control(0).SetProperty("vFormatDate", cli::kLosslessDateFormat) ||
      !rig.Control(0).SetProperty("vFormatTime", cli::kLosslessTimeFormat))
    failed = true;
  rig.Control(0).On("ComInput", [&rig, &sink, &failed](vbhost::EventArgs& a) {
    ++rig.inputs;
    store::InputRow row;
    row.type = a.Integer(3);
    row.controlDate = a.Text(0);
    row.controlTime = a.Text(1);
    row.record = a.Text(2);
    if (const auto m = cli::MomentOf(row.controlDate, 4, row.controlTime, 3)) {
      row.timestamp = m->IsoTimestamp();
      row.date = m->IsoDate();
      row.time = m->IsoTime();
    }
    if (sink == nullptr || !sink->Write(row)) failed = true;
  });
}

bool RunOne(HostRig& rig, const sim::RecordStore& store, int bytes, benchmark::State& state) {
  if (const std::string why = rig.Load(0, store, StartPageFor(bytes)); !why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  if (!rig.DownloadAll()) {
    state.SkipWithError("the Download failed");
    return false;
  }
  return true;
}

// Where one download's rows go: a fresh SQLite database in `folder` (when
// `database`) or a CSV file there, and the sink of the download into it.
struct Target {
  std::unique_ptr<store::Database> db;
  std::unique_ptr<store::RecordSink> sink;  // destroyed before the database
};

Result<Target> OpenTarget(const std::string& folder, bool database) {
  Target t;
  if (database) {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(folder + "/scans.db");
    if (!db) return Failure{db.Error()};
    t.db = std::move(*db);
    Result<std::unique_ptr<store::RecordSink>> sink = t.db->StartDownload({kReaderId, "bench", "bench"});
    if (!sink) return Failure{sink.Error()};
    t.sink = std::move(*sink);
    return t;
  }
  Result<std::unique_ptr<store::RecordWriter>> writer =
      store::RecordWriter::AppendToFile(folder + "/scans.csv", store::RecordFormat::Csv);
  if (!writer) return Failure{writer.Error()};
  t.sink = std::make_unique<store::FileRecordSink>(std::move(*writer));
  return t;
}

void FullStore(benchmark::State& state, bool database) {
  HostRig rig(1);
  if (!rig.Ok()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const sim::RecordStore store = StoreOf(kFullStore);
  store::RecordSink* sink = nullptr;
  bool failed = false;
  RouteRows(rig, sink, failed);
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    Result<Target> target = OpenTarget(scratch.path, database);
    if (!target) {
      state.SkipWithError(target.Error().c_str());
      return;
    }
    sink = target->sink.get();
    const int before = rig.inputs;
    state.ResumeTiming();
    if (!RunOne(rig, store, kFullStore, state)) return;
    if (!sink->Finish({store::Outcome::Complete, 0, true})) failed = true;
    state.PauseTiming();
    if (failed || rig.inputs - before != 1 + static_cast<int>(store.Records().size())) {
      state.SkipWithError("rows were lost");
      return;
    }
    sink = nullptr;
    target->sink.reset();
    target->db.reset();
    ++iteration;
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(store.Records().size());
}

void BM_FullStoreCsv(benchmark::State& state) { FullStore(state, false); }
void BM_FullStoreSqlite(benchmark::State& state) { FullStore(state, true); }

void BM_ThousandDownloadsOneDb(benchmark::State& state) {
  const sim::RecordStore store = StoreOf(320);
  for (auto _ : state) {
    Scratch scratch;
    HostRig rig(1);
    if (!rig.Ok()) {
      state.SkipWithError(rig.error.c_str());
      return;
    }
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(scratch.path + "/scans.db");
    if (!db) {
      state.SkipWithError(db.Error().c_str());
      return;
    }
    store::RecordSink* sink = nullptr;
    bool failed = false;
    RouteRows(rig, sink, failed);
    long at10 = 0;
    long at100 = 0;
    long at500 = 0;
    long sqlite10 = 0;
    for (int i = 1; i <= 1000; ++i) {
      Result<std::unique_ptr<store::RecordSink>> owned = (*db)->StartDownload({kReaderId, "bench", "bench"});
      if (!owned) {
        state.SkipWithError(owned.Error().c_str());
        return;
      }
      sink = owned->get();
      if (!RunOne(rig, store, 320, state)) return;
      if (failed || !sink->Finish({store::Outcome::Complete, 0, true})) {
        state.SkipWithError(("download " + std::to_string(i) + " lost a row").c_str());
        return;
      }
      sink = nullptr;
      if (i == 10) {
        at10 = ResidentKiB();
        sqlite10 = static_cast<long>(sqlite3_memory_used() / 1024);
      }
      if (i == 100) at100 = ResidentKiB();
      if (i == 500) at500 = ResidentKiB();
    }
    const long at1000 = ResidentKiB();
    state.counters["rss10_KiB"] = static_cast<double>(at10);
    state.counters["rss100_KiB"] = static_cast<double>(at100);
    state.counters["rss500_KiB"] = static_cast<double>(at500);
    // SQLite's own heap, most of it its page cache (at most 2 MiB by
    // default), which fills as the database grows.
    state.counters["sqlite_growth_KiB"] = static_cast<double>(sqlite3_memory_used() / 1024 - sqlite10);
    state.counters["rss1000_KiB"] = static_cast<double>(at1000);
    state.counters["growth_KiB"] = static_cast<double>(at1000 - at10);
    state.counters["db_KiB"] = static_cast<double>(std::filesystem::file_size(scratch.path + "/scans.db") / 1024);
  }
}

// The store alone, without the control: 3,000 downloads of 20 records into
// one database, syncs off (memory does not depend on them): resident size
// after the 1,000th, 2,000th and 3,000th, once SQLite's page cache is full.
void BM_StoreMemoryOverDownloads(benchmark::State& state) {
  for (auto _ : state) {
    Scratch scratch;
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(scratch.path + "/scans.db");
    const Result<void> fast = db ? (*db)->Connection().Run("PRAGMA synchronous=OFF") : Result<void>(Failure{db.Error()});
    if (!fast) {
      state.SkipWithError(fast.Error().c_str());
      return;
    }
    long rss[4] = {};
    for (int i = 1; i <= 3000; ++i) {
      Result<std::unique_ptr<store::RecordSink>> started = (*db)->StartDownload({kReaderId, "bench", "bench"});
      store::RecordSink* sink = started ? started->get() : nullptr;
      store::InputRow clock;
      clock.timestamp = "1996-01-05T14:30:00";
      bool ok = sink && sink->Write(clock);
      for (int r = 1; ok && r <= 20; ++r) {
        store::InputRow row;
        row.type = 1;
        row.timestamp = "1996-01-05T14:" + std::to_string(30 + r) + ":00";
        row.controlDate = "19960105";
        row.controlTime = "02:" + std::to_string(30 + r) + ":00 pm";
        row.record = "RECORD-" + std::to_string(r);
        ok = sink->Write(row).Ok();
      }
      if (!ok || !sink->Finish({store::Outcome::Complete, 0, true})) {
        state.SkipWithError("a row was refused");
        return;
      }
      if (i % 1000 == 0) rss[i / 1000] = ResidentKiB();
    }
    state.counters["rss1000_KiB"] = static_cast<double>(rss[1]);
    state.counters["rss2000_KiB"] = static_cast<double>(rss[2]);
    state.counters["rss3000_KiB"] = static_cast<double>(rss[3]);
    state.counters["growth_KiB"] = static_cast<double>(rss[3] - rss[1]);
  }
}

}  // namespace

BENCHMARK(BM_StoreMemoryOverDownloads)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FullStoreCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullStoreSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ThousandDownloadsOneDb)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
