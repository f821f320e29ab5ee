// What one status update costs in drawing: a device context taken and
// released, a temporary brush, a fill, a clipped text line; and a PNG
// snapshot of a control-sized window.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/loop/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"
#include "tests/support/TempDir.h"

namespace {

HWND MakeWindow() {
  platform::ResetPlatform();
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "GdiBench";
  wc.hbrBackground = COLOR_WINDOW + 1;
  RegisterClass(&wc);
  return CreateWindow("GdiBench", "", WS_POPUP, 0, 0, 200, 60, 0, 0, 0, nullptr);
}

void BM_StatusLineUpdate(benchmark::State& state) {
  HWND hwnd = MakeWindow();
  const char* text = "Reading records";
  for (auto _ : state) {
    HDC hdc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    RECT area{7, 15, 193, 35};
    FillRect(hdc, &area, brush);
    DeleteObject(brush);
    HRGN region = CreateRectRgn(8, 36, 100, 52);
    SelectClipRgn(hdc, region);
    SetBkMode(hdc, TRANSPARENT);
    TextOut(hdc, 8, 16, text, 15);
    DeleteObject(region);
    ReleaseDC(hwnd, hdc);
  }
  platform::ResetPlatform();
}
BENCHMARK(BM_StatusLineUpdate);

void BM_SaveWindowPng(benchmark::State& state) {
  HWND hwnd = MakeWindow();
  const TempDir dir;
  if (!dir.Ok()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = dir.File("w.png");
  for (auto _ : state) benchmark::DoNotOptimize(platform::SaveWindowPng(hwnd, path));
  platform::ResetPlatform();
}
BENCHMARK(BM_SaveWindowPng);

}  // namespace

BENCHMARK_MAIN();
