// Whole Downloads on the virtual clock, through the control library as the
// host loads it:
//   BM_FullStoreDownload   real time for one Download of a full store
//                          (13,056 bytes, 816 records; target under 0.1 s);
//   BM_ThousandDownloads   1,000 Downloads in a row: resident size after the
//                          10th, 100th and 1,000th (flat memory: growth_KiB);
//   BM_FourControls        four controls on COM1..COM4 at once, each against
//                          its own simulated reader, against one alone: the
//                          virtual time they need (four_per_one, target 1.0)
//                          and the real time it costs.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/DownloadRig.h"

namespace {

using namespace benchrig;

constexpr int kFullStore = 13056;

void BM_FullStoreDownload(benchmark::State& state) {
  HostRig rig(1);
  if (!rig.Ok()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const sim::RecordStore store = StoreOf(kFullStore);
  Micros virtualTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (const std::string why = rig.Load(0, store, StartPageFor(kFullStore)); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    const int before = rig.inputs;
    const Micros started = platform::EventLoop::Current().Now();
    state.ResumeTiming();
    if (!rig.DownloadAll()) {
      state.SkipWithError("the Download failed");
      return;
    }
    virtualTime = platform::EventLoop::Current().Now() - started;
    if (rig.inputs - before != 1 + static_cast<int>(store.Records().size())) {
      state.SkipWithError("records went missing");
      return;
    }
  }
  state.counters["records"] = static_cast<double>(store.Records().size());
  state.counters["virtual_s"] = static_cast<double>(virtualTime) / kSecond;
}
BENCHMARK(BM_FullStoreDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandDownloads(benchmark::State& state) {
  const sim::RecordStore store = StoreOf(320);
  for (auto _ : state) {
    HostRig rig(1);
    if (!rig.Ok()) {
      state.SkipWithError(rig.error.c_str());
      return;
    }
    long at10 = 0;
    long at100 = 0;
    for (int i = 1; i <= 1000; ++i) {
      if (const std::string why = rig.Load(0, store, StartPageFor(320)); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
      }
      if (!rig.DownloadAll()) {
        state.SkipWithError(("Download " + std::to_string(i) + " failed").c_str());
        return;
      }
      if (i == 10) at10 = ResidentKiB();
      if (i == 100) at100 = ResidentKiB();
    }
    const long at1000 = ResidentKiB();
    state.counters["rss_at_10_KiB"] = static_cast<double>(at10);
    state.counters["rss_at_100_KiB"] = static_cast<double>(at100);
    state.counters["rss_at_1000_KiB"] = static_cast<double>(at1000);
    state.counters["growth_100_to_1000_KiB"] = static_cast<double>(at1000 - at100);
    state.counters["records"] = rig.inputs;
  }
}
BENCHMARK(BM_ThousandDownloads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The virtual time `controls` controls need for a 2,048-byte Download each.
Micros DownloadTogether(benchmark::State& state, int controls) {
  HostRig rig(controls);
  if (!rig.Ok()) {
    state.SkipWithError(rig.error.c_str());
    return 0;
  }
  for (int i = 0; i < controls; ++i) {
    if (const std::string why = rig.Load(i, StoreOf(2048), StartPageFor(2048)); !why.empty()) {
      state.SkipWithError(why.c_str());
      return 0;
    }
  }
  const Micros started = platform::EventLoop::Current().Now();
  if (!rig.DownloadAll() || rig.inputs != controls * (1 + 2048 / kRecordBytes)) {
    state.SkipWithError("a Download failed or lost records");
    return 0;
  }
  return platform::EventLoop::Current().Now() - started;
}

void BM_FourControls(benchmark::State& state) {
  Micros one = 0;
  Micros four = 0;
  for (auto _ : state) {
    one = DownloadTogether(state, 1);
    four = DownloadTogether(state, 4);
  }
  state.counters["one_virtual_s"] = static_cast<double>(one) / kSecond;
  state.counters["four_virtual_s"] = static_cast<double>(four) / kSecond;
  state.counters["four_per_one"] = one > 0 ? static_cast<double>(four) / static_cast<double>(one) : 0;
}
BENCHMARK(BM_FourControls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
