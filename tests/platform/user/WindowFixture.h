// A window class whose procedure records every message and lets a test
// choose how messages are answered.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"

namespace testwin {

// Gives window tests a registered class on a freshly reset platform and a virtual clock with a
// fixed start. Messages to its windows arrive in RecordingProc, which logs them first, then asks
// the current behaviour, and falls back to DefWindowProc if none is set or it gives no value. The
// log and the behaviour are statics shared by the tests, so WindowTest empties both before and
// after each one.
struct Seen {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  friend bool operator==(const Seen& a, const Seen& b) {
    // lParam is left out, so entries that differ only there compare equal.
    return a.hwnd == b.hwnd && a.msg == b.msg && a.wParam == b.wParam;
  }
};

inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// Answers a message instead of DefWindowProc when it returns a value.
using Behaviour = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
inline Behaviour& CurrentBehaviour() {
  static Behaviour behaviour;
  return behaviour;
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Logged before the behaviour runs, so messages sent from inside it come later in the log.
  Log().push_back({hwnd, msg, wParam, lParam});
  if (CurrentBehaviour()) {
    // An optional holding 0 is still an answer; only an empty one falls through.
    if (auto result = CurrentBehaviour()(hwnd, msg, wParam, lParam)) return *result;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The messages of one window, in order, leaving out those a test filters.
inline std::vector<UINT> MessagesOf(HWND hwnd, const std::vector<UINT>& only = {}) {
  std::vector<UINT> out;
  for (const Seen& s : Log()) {
    if (s.hwnd != hwnd) continue;
    // An empty filter lets everything pass.
    if (!only.empty() && std::find(only.begin(), only.end(), s.msg) == only.end()) continue;
    out.push_back(s.msg);
  }
  return out;
}

inline constexpr const char* kClassName = "Recorder";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseVirtualClock({1995, 6, 15, 13, 45, 10, 0});
    Log().clear();
    CurrentBehaviour() = nullptr;
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    // Room for one long or two words of window data.
    wc.cbWndExtra = 4;
    wc.hInstance = 0x0400;
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClass(&wc), 0);
  }
  void TearDown() override {
    platform::ResetPlatform();
    // Drops a lambda that may refer to locals of the finished test body.
    CurrentBehaviour() = nullptr;
    Log().clear();
  }

  static HWND MakeTop(DWORD style = WS_VISIBLE, std::int16_t width = 200, std::int16_t height = 100) {
    return CreateWindow(kClassName, "top", WS_OVERLAPPED | style, 10, 20, width, height, 0, 0, 0x0400, nullptr);
  }
  static HWND MakeChild(HWND parent, HMENU id, std::int16_t x = 5, std::int16_t y = 6, std::int16_t width = 50,
                        std::int16_t height = 40) {
    return CreateWindow(kClassName, "child", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, id, 0x0400, nullptr);
  }
  static platform::EventLoop& loop() { return platform::EventLoop::Current(); }
};

}  // namespace testwin
