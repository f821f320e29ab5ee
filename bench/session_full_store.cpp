// The real time a Download of a full store takes on the virtual clock: 408
// records of 30 characters (13,056 bytes, pages 13-63) through a control
// window of class "Orvik" on a virtual line to a simulated reader, painting
// included. About 590 s of virtual time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"

namespace {

// File-level because a window procedure has no other way to hand its results to the benchmark
// loop; both are set back before each Download starts.
int records = 0;
bool ended = false;

// The control reports to its parent through WM_COMMAND, with the notification code in the high
// word of lParam and the control's handle in the low word.
LRESULT FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    const WORD code = HIWORD(static_cast<DWORD>(lParam));
    ControlInstance* control = ControlInstanceOf(LOWORD(static_cast<DWORD>(lParam)));
    // Must be tested before the reset below puts recordType back to 0. Notifications of another
    // type are emptied too but not counted.
    if (code == 0x402 && control != nullptr && control->recordType == 1) ++records;
    if (code == 0x402 && control != nullptr) {
      control->recordText.Clear();
      control->dateText.Clear();
      control->timeText.Clear();
      control->recordType = 0;
    }
    if (code == 0x403) ended = true;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void BM_FullStoreDownload(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    auto& loop = platform::EventLoop::Current();
    loop.UseVirtualClock(platform::LocalTime{1996, 1, 5, 15, 0, 0, 0});
    sim::SimulatedReader reader(sim::ReaderSettings{300, {1996, 1, 5, 14, 30, 0}, false});
    // Each record takes 32 bytes, two more than its text: 408 * 32 = 13,056 bytes, or 51 pages of
    // 256, which fills pages 13 to 63.
    if (!sim::RecordStore::Generate(408, 30, {1996, 1, 5, 14, 30, 0}).WriteTo(reader.Model(), 13)) {
      state.SkipWithError("the store does not fit");
      return;
    }
    auto attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
    platform::AttachVirtualLine(1, attachment->Line());
    WNDCLASS formClass;
    formClass.lpfnWndProc = FormProc;
    formClass.lpszClassName = "BenchForm";
    RegisterClass(&formClass);
    WNDCLASS controlClass;
    controlClass.style = kOrvikClassStyle;
    controlClass.lpfnWndProc = WNDPROC;
    controlClass.cbWndExtra = kOrvikWindowExtra;
    controlClass.hbrBackground = COLOR_WINDOW + 1;
    controlClass.lpszClassName = "Orvik";
    RegisterClass(&controlClass);
    const HWND form = CreateWindow("BenchForm", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 320, 120, 0, 0, 0, nullptr);
    const HWND control = CreateWindow("Orvik", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 60, form, 1, 0, nullptr);
    SendMessage(control, WM_ORVIK_PROPERTY, 27, 0);  // vLoadProgram off
    SendMessage(control, WM_ORVIK_PROPERTY, 23, 300);  // vID
    records = 0;
    ended = false;
    state.ResumeTiming();

    SendMessage(control, WM_ORVIK_PROPERTY, 22, 2);  // vStart: Download
    // The limit is an hour of virtual time, so a Download that never reports its end still returns
    // here, with ended false.
    loop.RunUntil([] { return ended; }, 3600 * platform::kSecond);

    state.PauseTiming();
    // An exact match, so a repeated record fails the run as a lost one does. There is no return:
    // the teardown below still runs.
    if (!ended || records != 408) {
      state.SkipWithError("the Download did not deliver every record");
    }
    state.counters["virtual_s"] = static_cast<double>(loop.Now()) / 1e6;
    // The line is detached before its attachment is freed, since the device table was given a
    // pointer into it.
    DestroyWindow(form);
    platform::AttachVirtualLine(1, nullptr);
    attachment.reset();
    state.ResumeTiming();
  }
  // Holds the last iteration's count, not a sum.
  state.counters["records"] = records;
}
BENCHMARK(BM_FullStoreDownload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
