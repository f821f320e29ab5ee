// `orvik watch` in real time against `orvik simulate` processes on
// pseudo-terminals (replies paced at 1200 bit/s), storing into SQLite:
//   BM_WatchDockedTogether: four readers docked when the watch starts,
//     against one alone: the wall time until every port's download is
//     stored (read off the status file), four_per_one their ratio
//     (target: at most 1.05);
//   BM_WatchIdle: four ports whose cradles are empty (the simulated readers
//     taken out), the watch's CPU time over 30 s after it has settled
//     (target: under 0.5 % of a core).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DownloadRig.h"
#include "tests/support/TempDir.h"

namespace {

using namespace benchrig;

constexpr int kStoreBytes = 320;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The watch on the devices, its log into the directory.
std::unique_ptr<clitest::ChildProgram> StartWatch(const std::string& dir, const std::vector<std::string>& devices) {
  std::vector<std::string> argv{ProgramDirectory() + "/orvik", "watch", "--id", std::to_string(kReaderId),
                                "--db", dir + "/records.db", "--status", dir + "/status.json"};
  for (const std::string& d : devices) {
    argv.push_back("--device");
    argv.push_back(d);
  }
  return std::make_unique<clitest::ChildProgram>(
      argv, clitest::ChildSetup{.out = clitest::ChildOutput::Null(),
                                .err = clitest::ChildOutput::File(dir + "/watch.log")});
}

// Every port's download stored: as many "outcome": "stored" as ports.
bool AllStored(const std::string& dir, int ports) {
  const std::string status = Slurp(dir + "/status.json");
  int stored = 0;
  for (std::size_t at = status.find("\"outcome\": \"stored\""); at != std::string::npos;
       at = status.find("\"outcome\": \"stored\"", at + 1))
    ++stored;
  return stored == ports;
}

// User + system CPU seconds of a running process.
double CpuSecondsOf(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command name in parentheses; utime and stime are the
  // 14th and 15th of the whole line.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Ends the watch as Ctrl-C would; its exit status, or -1.
int StopWatch(clitest::ChildProgram& watch) {
  watch.Signal(SIGTERM);
  if (!watch.Finish(60000) || watch.EndedBySignal()) return -1;
  return watch.Status();
}

// Seconds until every reader's download is stored, or a negative number.
double DockedTogether(int ports) {
  std::vector<std::unique_ptr<SimulatorProcess>> simulators;
  std::vector<std::string> devices;
  for (int i = 0; i < ports; ++i) {
    simulators.push_back(std::make_unique<SimulatorProcess>(kStoreBytes));
    if (!simulators.back()->Ok()) return -1;
    devices.push_back(simulators.back()->DevicePath());
  }
  const TempDir folder;
  const std::string& dir = folder.Path();
  const auto started = std::chrono::steady_clock::now();
  const auto watch = StartWatch(dir, devices);
  if (!watch->Started()) return -1;
  double seconds = -1;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(120)) {
    if (AllStored(dir, ports)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (StopWatch(*watch) != 0) seconds = -1;
  return seconds;
}

void BM_WatchDockedTogether(benchmark::State& state) {
  for (auto _ : state) {
    const double one = DockedTogether(1);
    const double four = DockedTogether(4);
    if (one <= 0 || four <= 0) {
      state.SkipWithError("a download was not stored in time, or the watch did not exit 0");
      return;
    }
    state.counters["one_s"] = one;
    state.counters["four_s"] = four;
    state.counters["four_per_one"] = four / one;
  }
}
BENCHMARK(BM_WatchDockedTogether)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WatchIdle(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<SimulatorProcess>> simulators;
    std::vector<std::string> devices;
    for (int i = 0; i < 4; ++i) {
      simulators.push_back(std::make_unique<SimulatorProcess>(kStoreBytes));
      if (!simulators.back()->Ok()) {
        state.SkipWithError("no simulator");
        return;
      }
      kill(simulators.back()->Pid(), SIGUSR1);  // out of its cradle
      devices.push_back(simulators.back()->DevicePath());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const TempDir folder;
    const std::string& dir = folder.Path();
    const auto watch = StartWatch(dir, devices);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = CpuSecondsOf(watch->Pid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const double cpu = CpuSecondsOf(watch->Pid()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool anyStored = AllStored(dir, 1);
    const int status = StopWatch(*watch);
    if (status != 0 || anyStored) {
      state.SkipWithError("the watch did not exit 0, or downloaded an empty cradle");
      return;
    }
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_WatchIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
