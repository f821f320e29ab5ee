#include "platform/user/Timers.h"

#include <vector>

#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "platform/user/WindowTimers.h"

namespace platform {
namespace {

constexpr int kDefaultTimerLimit = 32;

// The callback a timer without a window procedure calls: (window, WM_TIMER,
// id, tick count in milliseconds).
using TimerProc = void (*)(HWND, UINT, UINT, DWORD);

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  Micros period = 0;
  Micros due = 0;
  TimerProc proc = nullptr;
  std::uint64_t order = 0;  // creation order breaks ties between due times
};

struct TimerTable {
  std::vector<Timer> timers;
  int limit = kDefaultTimerLimit;
  std::uint64_t nextOrder = 1;
  UINT nextFreeId = 1;  // for timers without a window

  Timer* Find(HWND hwnd, UINT id) {
    for (Timer& t : timers) {
      if (t.hwnd == hwnd && t.id == id) return &t;
    }
    return nullptr;
  }
};

TimerTable& Table() {
  static TimerTable table;
  return table;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kTables, [] {
    TimerTable& table = Table();
    table.timers.clear();
    table.limit = kDefaultTimerLimit;
    table.nextFreeId = 1;
  });
  return true;
}();

}  // namespace

void SetTimerLimit(int limit) { Table().limit = limit < 0 ? 0 : limit; }
int GetTimerLimit() { return Table().limit; }
int LiveTimerCount() { return static_cast<int>(Table().timers.size()); }

bool DispatchDueTimer(Micros now) {
  TimerTable& table = Table();
  Timer* next = nullptr;
  for (Timer& t : table.timers) {
    if (t.due <= now && (!next || t.due < next->due || (t.due == next->due && t.order < next->order))) next = &t;
  }
  if (!next) return false;
  // At most one tick is pending per timer: a late timer does not catch up,
  // it counts its next period from now.
  next->due += next->period;
  if (next->due <= now) next->due = now + next->period;
  const Timer fired = *next;
  if (fired.proc) {
    const DWORD ms = static_cast<DWORD>(EventLoop::Current().Now() / kMillisecond);
    fired.proc(fired.hwnd, WM_TIMER, fired.id, ms);
  } else if (fired.hwnd != 0) {
    if (IsWindow(fired.hwnd)) SendMessage(fired.hwnd, WM_TIMER, fired.id, 0);
  }
  return true;
}

Micros NextTimerDue() {
  Micros next = -1;
  for (const Timer& t : Table().timers) {
    if (next < 0 || t.due < next) next = t.due;
  }
  return next;
}

void RebaseTimers(Micros delta) {
  for (Timer& t : Table().timers) t.due += delta;
}

void KillWindowTimers(HWND hwnd) {
  if (hwnd == 0) return;
  std::erase_if(Table().timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace platform

UINT SetTimer(HWND hwnd, UINT id, UINT periodMs, void* timerProc) {
  using namespace platform;
  TimerTable& table = Table();
  if (hwnd != 0 && !IsWindow(hwnd)) return 0;
  // The clock cannot tick faster than once a millisecond.
  const Micros period = static_cast<Micros>(periodMs == 0 ? 1 : periodMs) * kMillisecond;
  const Micros now = EventLoop::Current().Now();
  const auto proc = reinterpret_cast<TimerProc>(timerProc);
  if (hwnd != 0) {
    if (Timer* t = table.Find(hwnd, id)) {
      // Re-arming replaces the period and starts counting again.
      t->period = period;
      t->due = now + period;
      t->proc = proc;
      return id == 0 ? 1 : id;
    }
  }
  if (static_cast<int>(table.timers.size()) >= table.limit) return 0;
  if (hwnd == 0) {
    // A timer without a window gets an identifier of its own.
    do {
      id = table.nextFreeId++;
      if (table.nextFreeId == 0) table.nextFreeId = 1;
    } while (id == 0 || table.Find(0, id));
  }
  table.timers.push_back(Timer{hwnd, id, period, now + period, proc, table.nextOrder++});
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  auto& timers = platform::Table().timers;
  const auto removed = std::erase_if(timers, [&](const platform::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return removed ? 1 : 0;
}
