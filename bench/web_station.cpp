// What the station's web view costs over a large store: a SQLite file of
// 100,000 records in one reader store (one download of ten more before it),
// served in process on a loopback port and asked over real connections.
//   BM_ExportCsv        /export.csv of every record, streamed a page at a
//                       time: rows a second, by the wall clock;
//   BM_ApiRecordsPage   /api/records?limit=100 from a cursor in the middle:
//                       the latency of one page, p50 and p99;
//   BM_RecordsPage      the same for the HTML page, newest first;
//   BM_StationPage      / with its totals and both charts over every record;
//   BM_SummaryFragment  /fragments/summary, the same part alone, as a watch's
//                       live page fetches it again when a download ends;
//   BM_TextFilter       /api/records?text=... that matches one record: a scan
//                       of the store;
//   BM_LiveEvent        a watch's status published with eight event streams
//                       parked on /events: the time until every one of them
//                       has the new tiles, p50 and p99.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/Database.h"
#include "tests/support/TempDir.h"
#include "tests/web/EventClient.h"
#include "tests/web/HttpClient.h"
#include "web/HttpServer.h"
#include "web/StationSite.h"
#include "web/StationStatus.h"
#include "web/StoreLink.h"

namespace {

constexpr int kRecords = 100000;

std::string LocalStamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The store, made once: its first records through the store's rules, the
// rest of the open store in one transaction, stamped over the last 30 days.
struct Station {
  TempDir folder;
  std::string path = folder.File("station.db");
  std::unique_ptr<web::StoreLink> link;
  std::unique_ptr<web::StationSite> site;
  std::unique_ptr<web::HttpServer> server;
  bool ok = false;

  Station() {
    const std::time_t now = std::time(nullptr);
    {
      auto db = store::Database::Open(path);
      if (!db) return;
      auto sink = (*db)->StartDownload({300, "/dev/ttyUSB0", "north"});
      if (!sink) return;
      const std::string clock = LocalStamp(now - 31 * 86400);
      if (!(*sink)->Write({0, "", "", "", "", "", clock, std::nullopt})) return;
      for (int i = 1; i <= 10; ++i) {
        const std::string ts = LocalStamp(now - 30 * 86400 + i);
        if (!(*sink)->Write({1, ts.substr(0, 10), ts.substr(11), "FIRST-" + std::to_string(i), "", "", ts, std::nullopt})) return;
      }
    }  // left open: the reader still holds its records
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) return;
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
                       " VALUES (1, ?, 1, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < kRecords - 10; ++i) {
      const std::string ts = LocalStamp(now - 30 * 86400 + 20 + static_cast<std::time_t>(i) * 25);
      const std::string data = "ITEM-" + std::to_string(100000 + i);
      sqlite3_bind_int64(insert, 1, 11 + i);
      sqlite3_bind_text(insert, 2, ts.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, ts.substr(0, 10).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, ts.substr(11).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, data.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);

    auto reader = store::Database::Open(path, store::Access::ReadOnly);
    if (!reader) return;
    link = std::make_unique<web::StoreLink>(
        std::move(*reader), [this] { return store::Database::Open(path, store::Access::ReadOnly); },
        [](const std::string&) {});
    site = std::make_unique<web::StationSite>(*link, [] { return std::time(nullptr); });
    auto started = web::HttpServer::Start(*web::ListenAddress::Parse("127.0.0.1:0"), std::nullopt,
                                          [this](const web::HttpRequest& r) { return site->Handle(r); });
    if (!started) return;
    server = std::move(*started);
    ok = true;
  }
};

Station& TheStation() {
  static Station station;
  return station;
}

// Times each request of the benchmark's loop and reports p50 and p99.
void Latencies(benchmark::State& state, const std::string& target) {
  Station& s = TheStation();
  if (!s.ok) {
    state.SkipWithError("the station could not be set up");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const webtest::HttpAnswer a = webtest::Get(s.server->Port(), target);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (a.status != 200) {
      state.SkipWithError(("status " + std::to_string(a.status)).c_str());
      return;
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_ExportCsv(benchmark::State& state) {
  Station& s = TheStation();
  if (!s.ok) {
    state.SkipWithError("the station could not be set up");
    return;
  }
  double rows = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const webtest::HttpAnswer a = webtest::Get(s.server->Port(), "/export.csv");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto n = std::count(a.body.begin(), a.body.end(), '\n');
    if (n != kRecords + 2) state.SkipWithError(("rows: " + std::to_string(n)).c_str());
    rows += static_cast<double>(n);
  }
  state.counters["rows_per_s"] = rows / seconds;
}

void BM_ApiRecordsPage(benchmark::State& state) { Latencies(state, "/api/records?limit=100&after=1.50000"); }
void BM_RecordsPage(benchmark::State& state) { Latencies(state, "/records?before=1.50000"); }
void BM_StationPage(benchmark::State& state) { Latencies(state, "/"); }
void BM_SummaryFragment(benchmark::State& state) { Latencies(state, "/fragments/summary"); }
void BM_TextFilter(benchmark::State& state) { Latencies(state, "/api/records?text=ITEM-150000"); }

void BM_LiveEvent(benchmark::State& state) {
  auto feed = std::make_shared<web::LiveFeed>();
  web::StationStatus status({"empty", "downloading", "docked"}, feed);
  web::StationSite site(nullptr, status, [] { return std::time(nullptr); });
  auto server = web::HttpServer::Start(*web::ListenAddress::Parse("127.0.0.1:0"), std::nullopt,
                                       [&site](const web::HttpRequest& r) { return site.Handle(r); });
  if (!server) {
    state.SkipWithError("no server");
    return;
  }
  const auto publish = [&](int n) {
    status.Publish("{\"ports\": [{\"device\": \"/dev/ttyUSB0\", \"state\": \"downloading\", \"percentage\": " +
                   std::to_string(n % 100) + ", \"records_so_far\": " + std::to_string(n) + "}]}");
  };
  publish(0);
  std::vector<std::unique_ptr<webtest::EventClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<webtest::EventClient>((*server)->Port(), "/events"));
    if (!clients.back()->Next()) {
      state.SkipWithError("no first event");
      return;
    }
  }
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    publish(++n);
    for (auto& c : clients)
      if (!c->Next()) {
        state.SkipWithError("an event did not come");
        return;
      }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApiRecordsPage)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_RecordsPage)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_StationPage)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SummaryFragment)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TextFilter)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_LiveEvent)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
