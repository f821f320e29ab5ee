// `orvik watch` in real time against `orvik simulate` processes on
// pseudo-terminals (replies paced at 1200 bit/s), storing into SQLite:
//   BM_WatchDockedTogether/N: N readers docked when the watch starts (on
//     2N cradles past four, the other half empty, so the groups of four
//     carry readers and empty cradles side by side), against one alone:
//     the wall time until every docked port's download is stored (read off
//     the status file), n_per_one their ratio (target for 16: at most 1.05);
//   BM_WatchDocked/N: one side of that alone, for farm-bench's runs side by
//     side;
//   BM_WatchIdle/N: N ports whose cradles are empty (the simulated readers
//     taken out), the CPU time of the watch and of the group processes it
//     started (each thread's time on a processor), over 60 s after it has
//     settled (target for 32: under 0.5 % of a core).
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
  // Unlocked with 0, each reader is read as the ID it holds and stored
  // apart from the others.
  std::vector<std::string> argv{ProgramDirectory() + "/orvik", "watch", "--id", "0",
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
  return stored >= ports;
}

// Ends the watch as Ctrl-C would; its exit status, or -1.
int StopWatch(clitest::ChildProgram& watch) {
  watch.Signal(SIGTERM);
  if (!watch.Finish(60000) || watch.EndedBySignal()) return -1;
  return watch.Status();
}

// CPU seconds of a process, every thread's time on a processor (user and
// system) to the nanosecond, from /proc/PID/task/TID/schedstat: finer than
// the clock ticks of /proc/PID/stat, which matters when a figure is the sum
// of nine processes' few ticks.
double PreciseCpuSecondsOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream stat(Slurp(task.path().string() + "/schedstat"));
    double nanoseconds = 0;
    if (stat >> nanoseconds) seconds += nanoseconds / 1e9;
  }
  return seconds;
}

// The same for a process and the processes it started (a watch past four
// ports and its groups).
double TreeCpuSecondsOf(pid_t pid) {
  double cpu = PreciseCpuSecondsOf(pid);
  std::istringstream children(Slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child = 0; children >> child;) cpu += PreciseCpuSecondsOf(child);
  return cpu;
}

// Simulated readers, `docked` of them in their cradles and `empty` taken out.
bool StartReaders(int docked, int empty, std::vector<std::unique_ptr<SimulatorProcess>>& simulators,
                  std::vector<std::string>& devices) {
  for (int i = 0; i < docked + empty; ++i) {
    simulators.push_back(std::make_unique<SimulatorProcess>(kStoreBytes, std::vector<std::string>{}, kReaderId + i));
    if (!simulators.back()->Ok()) return false;
    if (i >= docked) kill(simulators.back()->Pid(), SIGUSR1);  // out of its cradle
    devices.push_back(simulators.back()->DevicePath());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// Seconds until every docked reader's download is stored, or a negative number.
double DockedTogether(int docked, int empty) {
  std::vector<std::unique_ptr<SimulatorProcess>> simulators;
  std::vector<std::string> devices;
  if (!StartReaders(docked, empty, simulators, devices)) return -1;
  const TempDir folder;
  const std::string& dir = folder.Path();
  const auto started = std::chrono::steady_clock::now();
  const auto watch = StartWatch(dir, devices);
  if (!watch->Started()) return -1;
  double seconds = -1;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(120)) {
    if (AllStored(dir, docked)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (StopWatch(*watch) != 0) seconds = -1;
  return seconds;
}

void BM_WatchDockedTogether(benchmark::State& state) {
  const int docked = static_cast<int>(state.range(0));
  // Up to four share one process; past four, as many empty cradles again.
  const int empty = docked > 4 ? docked : 0;
  for (auto _ : state) {
    const double one = DockedTogether(1, 0);
    const double together = DockedTogether(docked, empty);
    if (one <= 0 || together <= 0) {
      state.SkipWithError("a download was not stored in time, or the watch did not exit 0");
      return;
    }
    state.counters["one_s"] = one;
    state.counters["together_s"] = together;
    state.counters["n_per_one"] = together / one;
  }
}
BENCHMARK(BM_WatchDockedTogether)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One side of the ratio alone, for runs side by side under farm-bench:
// BM_WatchDocked/1 and BM_WatchDocked/16 in turn, stored_s compared pair by pair.
void BM_WatchDocked(benchmark::State& state) {
  const int docked = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double seconds = DockedTogether(docked, docked > 4 ? docked : 0);
    if (seconds <= 0) {
      state.SkipWithError("a download was not stored in time, or the watch did not exit 0");
      return;
    }
    state.counters["stored_s"] = seconds;
  }
}
BENCHMARK(BM_WatchDocked)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WatchIdle(benchmark::State& state) {
  const int ports = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<SimulatorProcess>> simulators;
    std::vector<std::string> devices;
    if (!StartReaders(0, ports, simulators, devices)) {
      state.SkipWithError("no simulator");
      return;
    }
    const TempDir folder;
    const std::string& dir = folder.Path();
    const auto watch = StartWatch(dir, devices);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double before = TreeCpuSecondsOf(watch->Pid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const double cpu = TreeCpuSecondsOf(watch->Pid()) - before;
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
BENCHMARK(BM_WatchIdle)->Arg(4)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
