// A real-time Download with the window on an X server (Xvfb, started here)
// and the same Download without it, each `orvik download --device <pty>`
// against `orvik simulate` in another process, replies paced at 1200 bit/s:
//   cpu_per_wall         the download process's user + system CPU time over
//                        its wall time, with --window (target under 1 %)
//   cpu_per_wall_without the same without --window
//   wall_s, wall_s_without, peak_rss_MB (with the window)
// Each case takes as long as the Download itself (about 40 s for 320 bytes).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/DownloadRig.h"
#include "tests/support/XvfbServer.h"

namespace {

using namespace benchrig;

ChildResult Download(const std::string& device, bool window) {
  std::vector<std::string> argv{ProgramDirectory() + "/orvik", "download", "--device", device, "--id",
                                std::to_string(kReaderId), "--no-error-box"};
  if (window) argv.push_back("--window");
  return RunMeasured(argv);
}

void BM_WindowDownload(benchmark::State& state) {
  const int bytes = static_cast<int>(state.range(0));
  xtest::XvfbServer server;
  if (!server.Started()) {
    state.SkipWithError(server.Reason().c_str());
    return;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  for (auto _ : state) {
    ChildResult with, without;
    {
      SimulatorProcess simulator(bytes);
      if (!simulator.Ok()) return state.SkipWithError("orvik simulate did not start");
      with = Download(simulator.DevicePath(), true);
    }
    {
      SimulatorProcess simulator(bytes);
      if (!simulator.Ok()) return state.SkipWithError("orvik simulate did not start");
      without = Download(simulator.DevicePath(), false);
    }
    if (with.status != 0 || without.status != 0)
      return state.SkipWithError(("orvik download exited with " + std::to_string(with.status) + " / " +
                                  std::to_string(without.status))
                                     .c_str());
    state.counters["cpu_per_wall"] = with.cpuSeconds / with.wallSeconds;
    state.counters["cpu_per_wall_without"] = without.cpuSeconds / without.wallSeconds;
    state.counters["wall_s"] = with.wallSeconds;
    state.counters["wall_s_without"] = without.wallSeconds;
    state.counters["peak_rss_MB"] = static_cast<double>(with.peakResidentKiB) / 1024.0;
  }
}
BENCHMARK(BM_WindowDownload)->Arg(320)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
