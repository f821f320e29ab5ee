// Stations into one PostgreSQL database, in real time: `orvik watch`
// processes of four cradles each (pseudo-terminals served by this program,
// replies paced at 1200 bit/s, a reader of 60 records in every cradle, each
// with an ID of its own) store into one database of a server started for
// the run. The wall time from spawning the watches until every port's
// download is stored, for one station and for four side by side; the
// records committed per second across the stations, and four_per_one, the
// ratio of the two times (1.0: the shared database costs the stations
// nothing). Argument 1: every watch with --fast, so that less of the time
// is the line's own.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "tests/cli/WatchRig.h"
#include "tests/support/PostgresServer.h"

namespace {

using namespace clitest;

constexpr int kCradles = 4;
constexpr int kRecords = 60;

// Seconds until every station's downloads are stored, or a negative number.
double Stations(PostgresServer& server, int stations, const std::string& database, bool fast) {
  if (!server.CreateDatabase(database)) return -1;
  platform::ResetPlatform();
  platform::EventLoop::Current().UseRealClock();
  const TempDir dir;
  std::vector<std::unique_ptr<Cradle>> cradles;
  for (int i = 0; i < stations * kCradles; ++i) {
    sim::ReaderSettings reader;
    reader.id = static_cast<std::uint32_t>(1000 + i);
    reader.acceptAnyId = true;
    cradles.push_back(std::make_unique<Cradle>(dir, "c" + std::to_string(i), "R" + std::to_string(i), kRecords, reader));
    if (!cradles.back()->pty->IsOpen()) return -1;
  }
  platform::EventLoop& loop = platform::EventLoop::Current();
  const platform::Micros start = loop.Now();
  std::vector<std::unique_ptr<ChildProgram>> watches;
  for (int s = 0; s < stations; ++s) {
    std::vector<std::string> argv{OrvikPath(), "watch", "--status", dir.File("s" + std::to_string(s) + ".json"),
                                  "--db", server.Uri(database)};
    if (fast) argv.push_back("--fast");
    for (int c = 0; c < kCradles; ++c) {
      argv.push_back("--device");
      argv.push_back(cradles[s * kCradles + c]->link);
    }
    watches.push_back(std::make_unique<ChildProgram>(
        argv, ChildSetup{.out = ChildOutput::Null(), .err = ChildOutput::Null()}));
    if (!watches.back()->Started()) return -1;
  }
  const bool stored = ServeUntil(
      [&] {
        for (int i = 0; i < stations * kCradles; ++i) {
          const nlohmann::json p = PortStatus(dir.File("s" + std::to_string(i / kCradles) + ".json"), cradles[i]->link);
          if (!p.is_object() || !p.contains("last_download") || p["last_download"].value("outcome", "") != "stored")
            return false;
        }
        return true;
      },
      180000);
  const double seconds = static_cast<double>(loop.Now() - start) / 1e6;
  for (auto& w : watches) w->Signal(SIGTERM);
  ServeUntil(
      [&] {
        for (auto& w : watches)
          if (!w->HasEnded()) return false;
        return true;
      },
      30000);
  bool clean = true;
  for (auto& w : watches) clean = w->Finish(5000) && w->Status() == 0 && clean;
  cradles.clear();
  platform::ResetPlatform();
  return stored && clean ? seconds : -1;
}

void BM_StationsOnePostgres(benchmark::State& state) {
  PostgresServer server;
  if (!server.Running()) {
    state.SkipWithError(("no PostgreSQL server: " + server.Error()).c_str());
    return;
  }
  setenv("PGPASSWORD", PostgresServer::kPassword, 1);
  const bool fast = state.range(0) != 0;
  for (auto _ : state) {
    const double one = Stations(server, 1, fast ? "one_fast" : "one", fast);
    const double four = Stations(server, 4, fast ? "four_fast" : "four", fast);
    if (one <= 0 || four <= 0) {
      state.SkipWithError("a download was not stored in time, or a watch did not exit 0");
      return;
    }
    state.counters["one_station_s"] = one;
    state.counters["four_stations_s"] = four;
    state.counters["four_per_one"] = four / one;
    state.counters["records_per_s_one"] = kCradles * kRecords / one;
    state.counters["records_per_s_four"] = 4 * kCradles * kRecords / four;
  }
}
BENCHMARK(BM_StationsOnePostgres)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
