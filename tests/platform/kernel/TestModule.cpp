// A small control library for the loader tests. Its initialisation registers
// a window class and a reset handler; its exit procedure leaves a mark in the
// platform (the current task) that the test can read after the unload.

#include "platform/loop/EventLoop.h"
#include "platform/kernel/Tasks.h"
#include "platform/user/User.h"

namespace {

struct LibMainArgs {
  HINSTANCE instance = 0;
  WORD dataSegment = 0xFFFF;
  WORD heapSize = 0;
  char firstOfCommandLine = 'x';
  int calls = 0;
};
LibMainArgs g_args;

LRESULT ModuleWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Registered while the library loads: must not outlive it.
const bool g_resetRegistered = [] {
  platform::OnPlatformReset([] { g_args.calls += 0; });
  return true;
}();

}  // namespace

extern "C" BOOL LibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine) {
  g_args.instance = instance;
  g_args.dataSegment = dataSegment;
  g_args.heapSize = heapSize;
  g_args.firstOfCommandLine = cmdLine ? cmdLine[0] : 'n';
  ++g_args.calls;
  WNDCLASS wc;
  wc.lpfnWndProc = ModuleWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "ModuleClass";
  const ATOM atom = RegisterClass(&wc);
#ifdef TEST_MODULE_FAILS
  (void)atom;
  return 0;
#else
  return atom != 0;
#endif
}

extern "C" std::int16_t WEP(std::int16_t) {
  platform::SetCurrentTask(0x0E9E);
  return 1;
}

// For the test: what LibMain received.
extern "C" void ModuleLibMainArgs(HINSTANCE* instance, WORD* dataSegment, WORD* heapSize, char* first, int* calls) {
  *instance = g_args.instance;
  *dataSegment = g_args.dataSegment;
  *heapSize = g_args.heapSize;
  *first = g_args.firstOfCommandLine;
  *calls = g_args.calls;
}
