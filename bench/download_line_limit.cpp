// A Download against the line's limit. For a store of N bytes:
//   line_s      the time 1200 bit/s at 11 bits a character needs for every
//               command and reply of the Download;
//   periods_s   the time the session waits on its own timer periods (the
//               state table's periods as the Download passed through them);
//   schedule_s  line plus periods: the fastest the Download can be;
//   virtual_s   the same Download on the virtual clock;
//   measured_s  the wall time of `orvik download` over a pseudo-terminal
//               against `orvik simulate`, which paces its replies at the
//               line's speed; measured_per_schedule the ratio (target
//               within 1 %);
//   pty_schedule_s, measured_per_pty_schedule: a pseudo-terminal carries
//               the PC's characters at once, not at 1200 bit/s, so over it
//               a command costs only its 1 ms a character of pacing: the
//               schedule with that in place of the commands' line time
//               (target within 1 %);
//   cpu_per_wall the orvik download process's CPU time over its wall time
//               (target under 1 %); peak_rss_MB its peak resident size
//               (target under 16 MB).
// Real time: each case takes as long as the Download itself (about 40 s for
// 320 bytes, two minutes for 2,048).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/DownloadRig.h"

namespace {

using namespace benchrig;

void BM_DownloadLineLimit(benchmark::State& state) {
  const int bytes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The schedule, from the same Download on the virtual clock.
    StepRig rig;
    const std::string why = rig.Reader().Load(StoreOf(bytes), StartPageFor(bytes)).Error();
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    if (!rig.Download()) {
      state.SkipWithError("the virtual Download failed");
      return;
    }
    const double line = LineSeconds(rig.LineCharacters());
    const double periods = static_cast<double>(rig.TimerPeriods()) / kSecond;
    const double schedule = line + periods;
    state.counters["records"] = rig.Records();
    state.counters["commands"] = static_cast<double>(rig.Commands());
    state.counters["line_s"] = line;
    state.counters["periods_s"] = periods;
    state.counters["schedule_s"] = schedule;
    state.counters["virtual_s"] = static_cast<double>(rig.Duration()) / kSecond;

    // The real thing: two processes and a pseudo-terminal between them.
    SimulatorProcess simulator(bytes);
    if (!simulator.Ok()) {
      state.SkipWithError("orvik simulate did not start");
      return;
    }
    const ChildResult run = RunOrvikDownload(simulator.DevicePath());
    if (run.status != 0) {
      state.SkipWithError(("orvik download exited with " + std::to_string(run.status)).c_str());
      return;
    }
    state.counters["measured_s"] = run.wallSeconds;
    state.counters["measured_per_schedule"] = run.wallSeconds / schedule;
    const double ptySchedule =
        LineSeconds(rig.ReplyCharacters()) + periods + static_cast<double>(rig.CommandCharacters()) / 1000.0;
    state.counters["pty_schedule_s"] = ptySchedule;
    state.counters["measured_per_pty_schedule"] = run.wallSeconds / ptySchedule;
    state.counters["cpu_per_wall"] = run.cpuSeconds / run.wallSeconds;
    state.counters["peak_rss_MB"] = static_cast<double>(run.peakResidentKiB) / 1024.0;
  }
}
BENCHMARK(BM_DownloadLineLimit)->Arg(320)->Arg(2048)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
