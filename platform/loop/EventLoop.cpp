#include "platform/loop/EventLoop.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/PlatformReset.h"
#include "platform/loop/MessageTarget.h"

namespace platform {
namespace {

Micros SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The real local date and time of the machine, in microseconds from 1980.
Micros RealLocalMicros() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  const auto sinceSecond = now - std::chrono::system_clock::from_time_t(secs);
  const Micros micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceSecond).count();
  return LocalTimeToMicros(t) + (micros > 0 ? micros : 0);
}

// What the window system attached (MessageTarget.h); nullptr for none.
MessageTarget*& Target() {
  static MessageTarget* target = nullptr;
  return target;
}

// The posted messages, in the order they were posted.
std::deque<QueuedMessage>& Queue() {
  static std::deque<QueuedMessage> queue;
  return queue;
}

struct Watch {
  int fd = -1;
  short events = 0;
  EventLoop::FdHandler handler;
  bool removed = false;
};

}  // namespace

struct EventLoop::Impl {
  bool virtualClock = false;
  Micros realOrigin = SteadyMicros();
  Micros virtualNow = 0;
  Micros virtualStartLocal = 0;  // local time at virtual Now() == 0
  Micros localOffset = 0;        // SetLocalTime's shift

  // Tasks ordered by (due time, sequence number): FIFO for equal times.
  using TaskKey = std::pair<Micros, TaskId>;
  std::map<TaskKey, Task> tasks;
  std::map<TaskId, Micros> taskTimes;
  TaskId nextTaskId = 1;

  std::vector<std::shared_ptr<Watch>> watches;
  std::uint64_t pollGeneration = 0;
  static constexpr timespec kNoWait{0, 0};
  std::deque<QueuedMessage>& queue = Queue();

  int depth = 0;
  int quitDepth = 0;  // the pump depth a Quit ends; 0 none
  int exitCode = 0;
  // The innermost pump's condition, checked between dispatched items.
  const std::function<bool()>* done = nullptr;

  Micros NowMicros() const { return virtualClock ? virtualNow : SteadyMicros() - realOrigin; }

  Micros LocalMicros() const {
    const Micros base = virtualClock ? virtualStartLocal + virtualNow : RealLocalMicros();
    return base + localOffset;
  }

  bool ShouldStop() const {
    if (quitDepth != 0 && quitDepth >= depth) return true;
    return done != nullptr && (*done)();
  }

  // The earliest time anything is due (task or timer); -1 when none is.
  Micros NextDeadline() const {
    Micros next = tasks.empty() ? -1 : tasks.begin()->first.first;
    const Micros timer = Target() != nullptr ? Target()->NextTimerDue() : -1;
    if (timer >= 0 && (next < 0 || timer < next)) next = timer;
    return next;
  }

  void ChangeClock(bool toVirtual, Micros newNow) {
    const Micros delta = newNow - NowMicros();
    virtualClock = toVirtual;
    if (toVirtual) {
      virtualNow = newNow;
    } else {
      realOrigin = SteadyMicros() - newNow;
    }
    if (delta == 0) return;
    std::map<TaskKey, Task> moved;
    for (auto& [key, task] : tasks) moved.emplace(TaskKey{key.first + delta, key.second}, std::move(task));
    tasks = std::move(moved);
    for (auto& [id, when] : taskTimes) when += delta;
    if (Target() != nullptr) Target()->RebaseTimers(delta);
  }

  // Runs the tasks that were due when the turn began, in time order; tasks
  // they schedule run at a later turn even when already due.
  bool RunDueTasks() {
    const Micros now = NowMicros();
    std::vector<TaskKey> due;
    for (const auto& entry : tasks) {
      if (entry.first.first > now) break;
      due.push_back(entry.first);
    }
    bool ran = false;
    for (const TaskKey& key : due) {
      if (ran && ShouldStop()) break;
      auto it = tasks.find(key);
      if (it == tasks.end()) continue;  // cancelled meanwhile
      Task task = std::move(it->second);
      tasks.erase(it);
      taskTimes.erase(key.second);
      task();
      ran = true;
    }
    return ran;
  }

  // Polls the watched descriptors (timeout in microseconds, -1 forever) and
  // runs the handlers of those that are ready.
  bool PollFds(Micros timeout) {
    if (watches.empty()) return false;
    std::vector<std::shared_ptr<Watch>> current = watches;
    std::vector<pollfd> fds;
    fds.reserve(current.size());
    for (const auto& w : current) fds.push_back(pollfd{w->fd, w->events, 0});
    timespec ts = ToTimespec(timeout);
    timespec* tsp = timeout >= 0 ? &ts : nullptr;
    const int n = ppoll(fds.data(), fds.size(), tsp, nullptr);
    if (n <= 0) return false;
    const std::uint64_t generation = ++pollGeneration;
    bool ran = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0 || current[i]->removed) continue;
      if (ran && ShouldStop()) break;
      if (pollGeneration != generation) {
        // A pump inside an earlier handler polled meanwhile and may have
        // taken what was ready: ask again before calling this handler.
        pollfd again{current[i]->fd, current[i]->events, 0};
        if (ppoll(&again, 1, &kNoWait, nullptr) <= 0 || again.revents == 0) continue;
        fds[i].revents = again.revents;
      }
      const short revents = fds[i].revents;
      // A descriptor that is not open would be reported at every turn.
      if (revents & POLLNVAL) RemoveWatch(current[i]->fd);
      if (current[i]->handler) current[i]->handler(revents);
      ran = true;
    }
    return ran;
  }

  void RemoveWatch(int fd) {
    for (auto it = watches.begin(); it != watches.end(); ++it) {
      if ((*it)->fd == fd) {
        (*it)->removed = true;
        watches.erase(it);
        return;
      }
    }
  }

  static timespec ToTimespec(Micros duration) {
    if (duration < 0) return timespec{};
    return timespec{static_cast<time_t>(duration / kSecond), static_cast<long>((duration % kSecond) * 1000)};
  }

  static void SleepReal(Micros duration) {
    if (duration <= 0) return;
    timespec ts = ToTimespec(duration);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
  }

  // One turn: due tasks, ready descriptors, then one posted message, or when
  // the queue is empty one WM_PAINT or one WM_TIMER. True when anything ran.
  bool Turn() {
    bool ran = RunDueTasks();
    if (ran && ShouldStop()) return true;
    if (!watches.empty()) {
      ran = PollFds(0) || ran;
      if (ran && ShouldStop()) return true;
    }
    if (!queue.empty()) {
      const QueuedMessage message = queue.front();
      queue.pop_front();
      if (message.quit) {
        exitCode = static_cast<std::int16_t>(message.wParam);
        // A modal pump hands the quit on to the pump it runs inside.
        if (depth > 1) queue.push_back(message);
        quitDepth = depth > 0 ? depth : 1;
      } else if (Target() != nullptr) {
        Target()->Deliver(message);
      }
      return true;
    }
    if (Target() != nullptr && Target()->DispatchIdle(NowMicros())) return true;
    return ran;
  }

  // Waits for the next item, but not past `end` (-1: no end). False when
  // nothing can ever happen (nothing due, nothing watched, no end).
  bool Block(Micros end) {
    const Micros now = NowMicros();
    Micros deadline = NextDeadline();
    if (end >= 0 && (deadline < 0 || end < deadline)) deadline = end;
    if (virtualClock) {
      if (deadline < 0) return false;
      if (deadline > virtualNow) virtualNow = deadline;
      return true;
    }
    if (deadline < 0 && watches.empty()) return false;
    PollFdsAndWait(deadline < 0 ? -1 : (deadline > now ? deadline - now : 0));
    return true;
  }

  void PollFdsAndWait(Micros timeout) {
    // Ready descriptors are handled at the next turn, in order with the rest.
    if (watches.empty()) {
      SleepReal(timeout);
      return;
    }
    std::vector<pollfd> fds;
    for (const auto& w : watches) fds.push_back(pollfd{w->fd, w->events, 0});
    timespec ts = ToTimespec(timeout);
    timespec* tsp = timeout >= 0 ? &ts : nullptr;
    ppoll(fds.data(), fds.size(), tsp, nullptr);
  }

  void Clear() {
    tasks.clear();
    taskTimes.clear();
    for (auto& w : watches) w->removed = true;
    watches.clear();
    queue.clear();
    quitDepth = 0;
    exitCode = 0;
    localOffset = 0;
    virtualClock = false;
    realOrigin = SteadyMicros();
    virtualNow = 0;
  }
};

EventLoop::EventLoop() : impl_(new Impl) {
  OnPlatformReset(ResetStage::kLoop, [this] { impl_->Clear(); });
}
EventLoop::~EventLoop() { delete impl_; }

EventLoop& EventLoop::Current() {
  // Never destroyed: handlers of other libraries may still reach the loop
  // while the process exits.
  static EventLoop* loop = new EventLoop;
  return *loop;
}

void EventLoop::UseRealClock() {
  impl_->ChangeClock(false, 0);
  impl_->localOffset = 0;
}

void EventLoop::UseVirtualClock(const LocalTime& start) {
  impl_->ChangeClock(true, 0);
  impl_->virtualStartLocal = LocalTimeToMicros(start);
  impl_->localOffset = 0;
}

bool EventLoop::IsVirtual() const { return impl_->virtualClock; }
Micros EventLoop::Now() const { return impl_->NowMicros(); }
LocalTime EventLoop::LocalNow() const { return LocalTimeFromMicros(impl_->LocalMicros()); }

void EventLoop::SetLocalTime(const LocalTime& when) {
  impl_->localOffset += LocalTimeToMicros(when) - impl_->LocalMicros();
}

void EventLoop::Sleep(Micros duration) {
  if (duration <= 0) return;
  if (impl_->virtualClock) {
    impl_->virtualNow += duration;
  } else {
    Impl::SleepReal(duration);
  }
}

EventLoop::TaskId EventLoop::ScheduleAt(Micros when, Task task) {
  const TaskId id = impl_->nextTaskId++;
  impl_->tasks.emplace(Impl::TaskKey{when, id}, std::move(task));
  impl_->taskTimes.emplace(id, when);
  return id;
}

EventLoop::TaskId EventLoop::ScheduleAfter(Micros delay, Task task) {
  return ScheduleAt(Now() + (delay > 0 ? delay : 0), std::move(task));
}

void EventLoop::Cancel(TaskId id) {
  auto it = impl_->taskTimes.find(id);
  if (it == impl_->taskTimes.end()) return;
  impl_->tasks.erase(Impl::TaskKey{it->second, id});
  impl_->taskTimes.erase(it);
}

void EventLoop::WatchFd(int fd, short events, FdHandler handler) {
  impl_->RemoveWatch(fd);
  auto watch = std::make_shared<Watch>();
  watch->fd = fd;
  watch->events = events;
  watch->handler = std::move(handler);
  impl_->watches.push_back(std::move(watch));
}

void EventLoop::ModifyFd(int fd, short events) {
  for (auto& w : impl_->watches) {
    if (w->fd == fd) w->events = events;
  }
}

void EventLoop::UnwatchFd(int fd) { impl_->RemoveWatch(fd); }

int EventLoop::Run() {
  RunUntil([] { return false; });
  return impl_->exitCode;
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Micros limit) {
  Impl& d = *impl_;
  const Micros end = limit >= 0 ? d.NowMicros() + limit : -1;
  const std::function<bool()>* outerDone = d.done;
  ++d.depth;
  d.done = &done;
  const int myDepth = d.depth;
  for (;;) {
    if (done()) break;
    if (d.quitDepth != 0 && d.quitDepth >= myDepth) {
      d.quitDepth = 0;
      break;
    }
    // Items due at the end itself still run.
    if (end >= 0 && d.NowMicros() > end) break;
    if (d.Turn()) continue;
    if (end >= 0 && d.NowMicros() >= end) break;
    if (!d.Block(end)) break;
  }
  d.done = outerDone;
  --d.depth;
  return done();
}

void EventLoop::RunFor(Micros duration) {
  const Micros end = Now() + (duration > 0 ? duration : 0);
  RunUntil([] { return false; }, duration > 0 ? duration : 0);
  // Time passes on the virtual clock even when nothing is left to happen.
  if (impl_->virtualClock && impl_->virtualNow < end) impl_->virtualNow = end;
}

bool EventLoop::RunOnce(bool mayBlock) {
  if (impl_->Turn()) return true;
  if (!mayBlock || !impl_->Block(-1)) return false;
  return impl_->Turn();
}

void EventLoop::Quit(int exitCode) {
  impl_->exitCode = exitCode;
  impl_->quitDepth = impl_->depth > 0 ? impl_->depth : 1;
}

int EventLoop::Depth() const { return impl_->depth; }

void PostToQueue(const QueuedMessage& message) { Queue().push_back(message); }

void DropQueuedMessages(HWND hwnd) {
  std::erase_if(Queue(), [hwnd](const QueuedMessage& m) { return m.hwnd == hwnd; });
}

void SetMessageTarget(MessageTarget* target) { Target() = target; }

}  // namespace platform
