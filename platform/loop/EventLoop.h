// The one event loop of the process: the message queue, timers, scheduled
// tasks and watched file descriptors, on a real or a virtual clock.
//
// Win16 order: posted messages first; WM_TIMER and WM_PAINT only when the
// queue is empty. Idle means blocked in poll() (real clock) or a jump of the
// virtual clock to the next due timer or task; never spinning.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/PlatformReset.h"
#include "platform/base/WinTypes.h"
#include "platform/loop/LocalTime.h"

namespace platform {

// Microseconds on the loop's clock, counted from when the clock was chosen.
using Micros = std::int64_t;
constexpr Micros kMillisecond = 1000;
constexpr Micros kSecond = 1000 * kMillisecond;

class EventLoop {
 public:
  using TaskId = std::uint64_t;
  using Task = std::function<void()>;
  // revents as poll() reports them (POLLIN, POLLOUT, POLLHUP, POLLERR).
  using FdHandler = std::function<void(short revents)>;

  // The process's loop (created on first use, real clock).
  static EventLoop& Current();

  // ---- clocks ----
  void UseRealClock();
  // Virtual clock: time stands still until the loop jumps it to the next due
  // timer or task, or Sleep advances it. Local time starts at `start`.
  void UseVirtualClock(const LocalTime& start);
  bool IsVirtual() const;
  Micros Now() const;
  // The PC's local date and time on this clock.
  LocalTime LocalNow() const;
  // Moves the local date and time (both clocks); Now() is not affected.
  void SetLocalTime(const LocalTime& when);
  // A real sleep, or an advance of the virtual clock (tasks that fall due
  // meanwhile run at the next loop turn, in time order).
  void Sleep(Micros duration);

  // ---- tasks: run once at a time, first-in first-out for equal times ----
  TaskId ScheduleAt(Micros when, Task task);
  TaskId ScheduleAfter(Micros delay, Task task);
  void Cancel(TaskId id);

  // ---- file descriptors ----
  // events: POLLIN and/or POLLOUT; hang-up and errors are always reported.
  void WatchFd(int fd, short events, FdHandler handler);
  void ModifyFd(int fd, short events);
  void UnwatchFd(int fd);

  // ---- running ----
  // Dispatches until WM_QUIT; returns its exit code.
  int Run();
  // Dispatches until done() holds (checked after every dispatched item) or
  // the clock passes Now() + limit (limit < 0: no limit). On the virtual clock
  // it also returns when nothing at all is left to happen (watched descriptors
  // are polled at every turn there, but do not keep it waiting). Items due
  // exactly at the limit still run. Returns done().
  bool RunUntil(const std::function<bool()>& done, Micros limit = -1);
  void RunFor(Micros duration);
  // One turn: dispatches what is ready; blocks for the next item only when
  // mayBlock. False when nothing was dispatched.
  bool RunOnce(bool mayBlock);
  // Ends the innermost Run / RunUntil at its next check.
  void Quit(int exitCode = 0);

  // The nesting depth of running pumps (a modal box runs one inside another).
  int Depth() const;

 private:
  EventLoop();
  ~EventLoop();
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
