// A top-level window that records the WM_COMMNOTIFY messages it gets, for
// the serial tests, with the time each arrived on the loop's clock.
#pragma once

#include <vector>

#include "platform/comm/Comm.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"

namespace serialtest {

struct Notification {
  WPARAM device = 0;
  WORD codes = 0;
  platform::Micros at = 0;
};

class NotifyWindow {
 public:
  NotifyWindow() {
    if (!IsClassRegistered(kClass)) {
      WNDCLASS wc;
      wc.lpfnWndProc = &NotifyWindow::Proc;
      wc.lpszClassName = kClass;
      RegisterClass(&wc);
    }
    Log().clear();
    hwnd_ = CreateWindow(kClass, "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  ~NotifyWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  const std::vector<Notification>& Received() const { return Log(); }
  void Clear() { Log().clear(); }
  // Runs the loop until the window has n notifications, or limit passes.
  bool WaitFor(std::size_t n, platform::Micros limit) {
    return platform::EventLoop::Current().RunUntil([n] { return Log().size() >= n; }, limit);
  }

 private:
  static constexpr const char* kClass = "SerialTestNotify";

  static std::vector<Notification>& Log() {
    static std::vector<Notification> log;
    return log;
  }

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMNOTIFY) {
      Log().push_back({wParam, LOWORD(static_cast<DWORD>(lParam)), platform::EventLoop::Current().Now()});
      return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }

  HWND hwnd_ = 0;
};

}  // namespace serialtest
