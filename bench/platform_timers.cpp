// How punctual the loop is on the real clock, and what it costs while idle:
// the median lateness of a 100 ms window timer and of a 1 ms pause, and the
// process's CPU time over 5 s idle with a timer armed.

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/loop/EventLoop.h"
#include "platform/loop/LocalTime.h"
#include "platform/user/User.h"

namespace {

using platform::EventLoop;
using platform::kMillisecond;
using platform::kSecond;
using platform::Micros;

// Runs three benchmarks that set the event loop's behaviour against the process's own clock
// readings and CPU usage. TickProc appends the loop's time to this vector on each WM_TIMER, and
// the two timer benchmarks clear it before arming and read it after the loop has run. The pause
// benchmark needs no window and times each call directly. As the vector is global, the benchmarks
// rely on running one after another.
std::vector<Micros> g_ticks;

LRESULT TickProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    g_ticks.push_back(EventLoop::Current().Now());
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = TickProc;
  wc.lpszClassName = "BenchTicks";
  RegisterClass(&wc);
  return CreateWindow("BenchTicks", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // An even count yields the upper of the two middle values, not their mean: 30 values give index
  // 15, the sixteenth smallest.
  return values[values.size() / 2];
}

Micros CpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * kSecond + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void BM_Timer100msLateness(benchmark::State& state) {
  std::vector<double> lateness;
  for (auto _ : state) {
    platform::ResetPlatform();
    EventLoop& loop = EventLoop::Current();
    const HWND hwnd = MakeWindow();
    g_ticks.clear();
    const Micros armed = loop.Now();
    SetTimer(hwnd, 1, 100, nullptr);
    // Thirty ticks need about 3 s. If the 10 s limit ends the wait first, the ticks counter shows
    // fewer than 30.
    loop.RunUntil([] { return g_ticks.size() >= 30; }, 10 * kSecond);
    for (std::size_t i = 0; i < g_ticks.size(); ++i) {
      // Every deadline counts from the arming time, not from the previous tick, so drift
      // accumulates: index 2 is due at 300 ms, and a tick at 304 ms is 4 ms late.
      const Micros due = armed + static_cast<Micros>(i + 1) * 100 * kMillisecond;
      lateness.push_back(static_cast<double>(g_ticks[i] - due) / 1000.0);
    }
    platform::ResetPlatform();
  }
  state.counters["median_late_ms"] = Median(lateness);
  state.counters["ticks"] = static_cast<double>(lateness.size());
}
BENCHMARK(BM_Timer100msLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pause1msLateness(benchmark::State& state) {
  std::vector<double> lateness;
  for (auto _ : state) {
    platform::ResetPlatform();
    EventLoop& loop = EventLoop::Current();
    for (int i = 0; i < 500; ++i) {
      const Micros before = loop.Now();
      platform::Pause(1);
      // The requested millisecond is subtracted, so a pause of 1,080 us records 80.
      lateness.push_back(static_cast<double>(loop.Now() - before - kMillisecond));
    }
  }
  state.counters["median_late_us"] = Median(lateness);
}
BENCHMARK(BM_Pause1msLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleCpuWithTimerArmed(benchmark::State& state) {
  double cpuMs = 0;
  for (auto _ : state) {
    platform::ResetPlatform();
    EventLoop& loop = EventLoop::Current();
    const HWND hwnd = MakeWindow();
    g_ticks.clear();
    SetTimer(hwnd, 1, 1000, nullptr);
    // Read after the window and timer exist, so their setup stays out of the result.
    const Micros before = CpuMicros();
    loop.RunFor(5 * kSecond);
    cpuMs = static_cast<double>(CpuMicros() - before) / 1000.0;
    platform::ResetPlatform();
  }
  state.counters["cpu_ms_in_5s"] = cpuMs;
  state.counters["ticks"] = static_cast<double>(g_ticks.size());
}
BENCHMARK(BM_IdleCpuWithTimerArmed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
