// The serial link on a real pseudo-terminal: how long a line feed's arrival
// takes to become the window's notification, and what an open idle port
// costs in CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "serial/SerialPort.h"
#include "tests/support/PseudoTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a line from its write on the terminal's master side to the WM_COMMNOTIFY it causes, and
// separately sums the CPU time used while nothing arrives. PtyPort builds the terminal, window and
// port for both benchmarks. NotifyProc reports through these two globals, which the latency
// benchmark resets before each write and watches while the loop runs.
Clock::time_point g_notified;
bool g_hasNotification = false;

LRESULT NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMNOTIFY) {
    // The time is taken inside the handler, so what the loop needs afterwards to see the flag and
    // return is not counted.
    g_notified = Clock::now();
    g_hasNotification = true;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// COM1 on a fresh pty, opened by a serial port that notifies a window.
struct PtyPort {
  PtyPort() {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    master = terminal.Master();
    // The path has to be set after the reset and before Open, so that COM1 leads to this terminal.
    platform::SetCommDevicePath(1, terminal.Path());
    WNDCLASS wc;
    wc.lpfnWndProc = &NotifyProc;
    wc.lpszClassName = "SerialBench";
    RegisterClass(&wc);
    window = CreateWindow("SerialBench", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    port = std::make_unique<SerialPort>(1, 1200, "n", 8, 2, 512, 512);
    ok = port->Open(window) == 1;
  }
  ~PtyPort() {
    // The port is closed explicitly because members are destroyed only after this body, which
    // would leave it open while the terminal closes and the platform is reset.
    port.reset();
    terminal.Close();
    platform::ResetPlatform();
  }

  PseudoTerminal terminal{O_NONBLOCK};
  int master = -1;
  HWND window = 0;
  std::unique_ptr<SerialPort> port;
  bool ok = false;
};

void BM_LineFeedToNotification(benchmark::State& state) {
  PtyPort pty;
  if (!pty.ok) {
    state.SkipWithError("the pty did not open");
    return;
  }
  platform::EventLoop& loop = platform::EventLoop::Current();
  std::vector<double> latencies;
  const std::string reply = "R 0845.05:9506011200 3E\r\n";
  for (auto _ : state) {
    // Left set from the previous round, the flag would satisfy the wait at once with an old
    // timestamp.
    g_hasNotification = false;
    const Clock::time_point sent = Clock::now();
    // A short write counts as a failure too, since the line feed is the last byte and would be the
    // one missing.
    if (write(pty.master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
      state.SkipWithError("write to the pty failed");
      break;
    }
    if (!loop.RunUntil([] { return g_hasNotification; }, platform::kSecond)) {
      state.SkipWithError("no notification within a second");
      break;
    }
    const double micros = std::chrono::duration<double, std::micro>(g_notified - sent).count();
    latencies.push_back(micros);
    // Only the interval from write to handler is reported; the draining below stays out of the
    // time.
    state.SetIterationTime(micros / 1e6);
    // What the control does with the line: poll, read, flush.
    pty.port->PollEvents();
    pty.port->Read();
    pty.port->Flush(1);
  }
  // A failure in the first round leaves nothing to index.
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  // With 2,000 samples this is index 1980, which leaves 19 larger ones; the index stays below the
  // size for any count.
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_LineFeedToNotification)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_IdleOpenPortCpu(benchmark::State& state) {
  PtyPort pty;
  if (!pty.ok) {
    state.SkipWithError("the pty did not open");
    return;
  }
  platform::EventLoop& loop = platform::EventLoop::Current();
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds();
    const Clock::time_point wallStart = Clock::now();
    loop.RunFor(500 * platform::kMillisecond);
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - wallStart).count();
  }
  // CPU time spent per second of an open port waiting for the reader.
  state.counters["cpu_us_per_s"] = wall > 0 ? cpu / wall * 1e6 : 0;
}
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
