// Whether serving the station's web view delays a download: `orvik watch`
// downloading a reader (`orvik simulate` on a pseudo-terminal, replies paced
// at 1200 bit/s, records into SQLite), each download timed off the status
// file (from "downloading" to "stored", looked at every 5 ms), under four
// conditions, interleaved round by round:
//   plain      the watch without --http;
//   idle       watch --http, nobody asking;
//   loaded     watch --http with 200 requests a second against its pages
//              and API (/, /records, /api/status, /api/records, /api/downloads,
//              /metrics, by turns, from four client threads);
//   serve      the plain watch beside `orvik serve` over the same database,
//              which takes the 200 requests a second instead.
// Reported: each condition's mean download time over the plain one's
// (target: at most 1.01 for loaded and serve), and the requests' latency at
// the 50th and 99th percentile while loaded (target: p99 under 20 ms) with
// the rate achieved.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DownloadRig.h"
#include "tests/support/TempDir.h"
#include "tests/web/HttpClient.h"

namespace {

using namespace benchrig;
using Clock = std::chrono::steady_clock;

constexpr int kStoreBytes = 320;
constexpr int kRounds = 3;
constexpr int kRequestsPerSecond = 200;
constexpr int kClients = 4;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The port a program says it serves at in its log, 0 until it does.
std::uint16_t ServedPort(const std::string& log) {
  std::smatch m;
  const std::string text = Slurp(log);
  static const std::regex serving("at http://127\\.0\\.0\\.1:([0-9]+)/");
  return std::regex_search(text, m, serving) ? static_cast<std::uint16_t>(std::stoi(m[1])) : 0;
}

// 200 requests a second spread over four clients on a fixed schedule, each
// one's latency kept, until stopped.
class Load {
 public:
  Load(std::uint16_t port, bool watch) {
    std::vector<std::string> targets{"/", "/records", "/api/records?limit=100", "/api/downloads", "/metrics"};
    if (watch) targets.push_back("/api/status");
    for (int c = 0; c < kClients; ++c)
      threads_.emplace_back([this, port, targets, c] {
        const auto period = std::chrono::microseconds(1000000 * kClients / kRequestsPerSecond);
        auto next = Clock::now() + period * c / kClients;
        for (std::size_t i = static_cast<std::size_t>(c); !stop_; ++i) {
          std::this_thread::sleep_until(next);
          next += period;
          const auto start = Clock::now();
          const webtest::HttpAnswer a = webtest::Get(port, targets[i % targets.size()]);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          std::lock_guard<std::mutex> lock(mutex_);
          (a.status == 200 ? latencies_ : failed_).push_back(ms);
        }
      });
    started_ = Clock::now();
  }
  ~Load() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    if (seconds_ == 0) seconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
  }
  std::vector<double> Latencies() const { return latencies_; }
  std::size_t Failed() const { return failed_.size(); }
  double Rate() const { return static_cast<double>(latencies_.size() + failed_.size()) / seconds_; }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<double> latencies_, failed_;
  Clock::time_point started_;
  double seconds_ = 0;
};

enum class Condition { Plain, Idle, Loaded, Serve };

struct Outcome {
  double seconds = -1;
  std::vector<double> latencies;
  std::size_t failed = 0;
  double rate = 0;
};

// One download under a condition.
Outcome Download(Condition condition) {
  Outcome out;
  SimulatorProcess reader(kStoreBytes);
  if (!reader.Ok()) return out;
  const TempDir folder;
  const std::string dir = folder.Path();
  std::vector<std::string> argv{ProgramDirectory() + "/orvik", "watch", "--id", std::to_string(kReaderId), "--db",
                                dir + "/records.db", "--status", dir + "/status.json", "--device",
                                reader.DevicePath()};
  if (condition == Condition::Idle || condition == Condition::Loaded) argv.insert(argv.end(), {"--http", "127.0.0.1:0"});
  // The reader answers only once the web view is up and asked.
  kill(reader.Pid(), SIGUSR1);
  clitest::ChildProgram watch(argv, {.out = clitest::ChildOutput::Null(),
                                     .err = clitest::ChildOutput::File(dir + "/watch.log")});
  std::unique_ptr<clitest::ChildProgram> serve;
  std::uint16_t port = 0;
  const auto waitFor = [](const std::function<bool()>& ok, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!ok() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ok();
  };
  if (!waitFor([&] { return Slurp(dir + "/status.json").find("\"ports\"") != std::string::npos; },
               std::chrono::seconds(20)))
    return out;
  if (condition == Condition::Serve) {
    serve = std::make_unique<clitest::ChildProgram>(
        std::vector<std::string>{ProgramDirectory() + "/orvik", "serve", "--db", dir + "/records.db", "--http",
                                 "127.0.0.1:0"},
        clitest::ChildSetup{.out = clitest::ChildOutput::Null(),
                            .err = clitest::ChildOutput::File(dir + "/serve.log")});
    waitFor([&] { return (port = ServedPort(dir + "/serve.log")) != 0; }, std::chrono::seconds(20));
  } else if (condition == Condition::Loaded) {
    waitFor([&] { return (port = ServedPort(dir + "/watch.log")) != 0; }, std::chrono::seconds(20));
  }
  std::unique_ptr<Load> load;
  if (condition == Condition::Loaded || condition == Condition::Serve) {
    if (port == 0) return out;
    load = std::make_unique<Load>(port, condition == Condition::Loaded);
  }
  kill(reader.Pid(), SIGUSR2);  // docked
  Clock::time_point began{};
  const bool downloading = waitFor(
      [&] {
        if (Slurp(dir + "/status.json").find("\"downloading\"") == std::string::npos) return false;
        began = Clock::now();
        return true;
      },
      std::chrono::seconds(60));
  const bool stored = downloading && waitFor(
                                         [&] {
                                           return Slurp(dir + "/status.json").find("\"outcome\": \"stored\"") !=
                                                  std::string::npos;
                                         },
                                         std::chrono::seconds(120));
  const Clock::time_point ended = Clock::now();
  if (load) {
    load->Stop();
    out.latencies = load->Latencies();
    out.failed = load->Failed();
    out.rate = load->Rate();
  }
  watch.Signal(SIGTERM);
  watch.Finish(60000);
  if (serve) {
    serve->Signal(SIGTERM);
    serve->Finish(10000);
  }
  if (stored && watch.Status() == 0) out.seconds = std::chrono::duration<double>(ended - began).count();
  return out;
}

void BM_DownloadUnderWebLoad(benchmark::State& state) {
  for (auto _ : state) {
    double sum[4] = {0, 0, 0, 0};
    std::vector<double> latencies;
    std::size_t failed = 0;
    double rate = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (const Condition c : {Condition::Plain, Condition::Idle, Condition::Loaded, Condition::Serve}) {
        const Outcome o = Download(c);
        if (o.seconds <= 0) {
          state.SkipWithError("a download was not stored, or the watch did not exit 0");
          return;
        }
        sum[static_cast<int>(c)] += o.seconds;
        if (c == Condition::Loaded) {
          latencies.insert(latencies.end(), o.latencies.begin(), o.latencies.end());
          failed += o.failed;
          rate += o.rate / kRounds;
        }
      }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["plain_s"] = sum[0] / kRounds;
    state.counters["idle_per_plain"] = sum[1] / sum[0];
    state.counters["loaded_per_plain"] = sum[2] / sum[0];
    state.counters["serve_per_plain"] = sum[3] / sum[0];
    if (!latencies.empty()) {
      state.counters["p50_ms"] = latencies[latencies.size() / 2];
      state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
      state.counters["max_ms"] = latencies.back();
    }
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["rate_per_s"] = rate;
  }
}
BENCHMARK(BM_DownloadUnderWebLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
