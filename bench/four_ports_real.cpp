// Four controls on one form, on COM1..COM4 at once, each over its own
// pseudo-terminal to its own `orvik simulate` (replies at the line's speed),
// in real time, against one control alone: four_per_one is the wall time of
// the four over that of the one (target: the time of one, 1.0), and
// cpu_per_wall this process's CPU time over the wall time of the four.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/DownloadRig.h"

namespace {

using namespace benchrig;

constexpr int kStoreBytes = 320;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

Run DownloadTogether(int controls) {
  std::vector<std::unique_ptr<SimulatorProcess>> simulators;
  for (int i = 0; i < controls; ++i) {
    simulators.push_back(std::make_unique<SimulatorProcess>(kStoreBytes));
    if (!simulators.back()->Ok()) return {};
  }
  HostRig rig(controls, /*realClock=*/true);
  if (!rig.Ok()) return {};
  for (int i = 0; i < controls; ++i) platform::SetCommDevicePath(i + 1, simulators[i]->DevicePath());
  const double cpuBefore = CpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  Run run;
  run.ok = rig.DownloadAll(600 * kSecond) && rig.inputs == controls * (1 + kStoreBytes / kRecordBytes);
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.cpuSeconds = CpuSeconds() - cpuBefore;
  return run;
}

void BM_FourPortsRealTime(benchmark::State& state) {
  for (auto _ : state) {
    const Run one = DownloadTogether(1);
    const Run four = DownloadTogether(4);
    if (!one.ok || !four.ok) {
      state.SkipWithError("a Download failed, lost records or did not start");
      return;
    }
    state.counters["one_s"] = one.wallSeconds;
    state.counters["four_s"] = four.wallSeconds;
    state.counters["four_per_one"] = four.wallSeconds / one.wallSeconds;
    state.counters["cpu_per_wall"] = four.cpuSeconds / four.wallSeconds;
  }
}
BENCHMARK(BM_FourPortsRealTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
