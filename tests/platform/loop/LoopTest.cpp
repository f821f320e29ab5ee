// The event loop: clocks, local time, tasks, pumps and watched descriptors.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/EventLoop.h"
#include "platform/loop/LocalTime.h"
#include "platform/user/User.h"

namespace {

using platform::EventLoop;
using platform::kMillisecond;
using platform::kSecond;
using platform::LocalTime;
using platform::Micros;

// Each test starts at 13:45:10 on a virtual clock whose Now is 0, so due times can be compared
// exactly. The reset in TearDown drops tasks that are still pending, which matters because many of
// them refer to locals of the finished test.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    // Has to follow the reset, which puts the loop back on the real clock.
    loop().UseVirtualClock(LocalTime{1995, 6, 15, 13, 45, 10, 0});
  }
  void TearDown() override { platform::ResetPlatform(); }
  static EventLoop& loop() { return EventLoop::Current(); }
};

// ---- local time and the tick counter ----

TEST_F(LoopTest, VirtualClockGivesTheLocalTimeItWasSetTo) {
  EXPECT_EQ(platform::LocalNow(), (LocalTime{1995, 6, 15, 13, 45, 10, 0}));
  EXPECT_EQ(loop().Now(), 0);
  loop().RunFor(1500 * kMillisecond);
  EXPECT_EQ(loop().Now(), 1500 * kMillisecond);
  EXPECT_EQ(platform::LocalNow(), (LocalTime{1995, 6, 15, 13, 45, 11, 500}));
}

TEST_F(LoopTest, LocalTimeCarriesAcrossDaysMonthsAndLeapYears) {
  struct Case {
    LocalTime start;
    Micros advance;
    LocalTime expected;
  };
  // 2000 is a leap year because it divides by 400, and 1900 is not, so 28 February leads to the
  // 29th in one and to 1 March in the other. The 999 microseconds are less than one millisecond
  // and are cut off, not rounded up.
  const Case cases[] = {
      {{1999, 12, 31, 23, 59, 59, 500}, kSecond, {2000, 1, 1, 0, 0, 0, 500}},
      {{2000, 2, 28, 23, 59, 59, 0}, kSecond, {2000, 2, 29, 0, 0, 0, 0}},
      {{1900, 2, 28, 23, 59, 59, 0}, kSecond, {1900, 3, 1, 0, 0, 0, 0}},
      {{1995, 6, 15, 13, 45, 10, 0}, 86400 * kSecond, {1995, 6, 16, 13, 45, 10, 0}},
      {{1980, 1, 1, 0, 0, 0, 0}, 999, {1980, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Sets the date afresh, so the time slept in earlier cases does not add to this one.
    loop().UseVirtualClock(c.start);
    loop().Sleep(c.advance);
    EXPECT_EQ(platform::LocalNow(), c.expected) << c.start.year << "-" << c.start.month << "-" << c.start.day;
  }
}

// Each pair is checked in both directions, with times before 1980 as negative numbers. In the last
// check month 13 of 1995 becomes January 1996, and day 32 of that month becomes 1 February.
TEST_F(LoopTest, LocalTimeConvertsToMicrosecondsFrom1980AndBack) {
  struct Case {
    LocalTime when;
    std::int64_t micros;
  };
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0, 0}, 0},
      {{1980, 1, 2, 0, 0, 0, 1}, 86'400'001'000LL},
      {{1979, 12, 31, 23, 59, 59, 0}, -1'000'000LL},
      {{1981, 1, 1, 0, 0, 0, 0}, 366LL * 86'400'000'000LL},  // 1980 is a leap year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LocalTimeToMicros(c.when), c.micros);
    EXPECT_EQ(platform::LocalTimeFromMicros(c.micros), c.when);
  }
  // Fields out of range carry over.
  EXPECT_EQ(platform::LocalTimeFromMicros(platform::LocalTimeToMicros(LocalTime{1995, 13, 32, 0, 0, 0, 0})),
            (LocalTime{1996, 2, 1, 0, 0, 0, 0}));
}

TEST_F(LoopTest, TickCounterCountsFromMidnightAtEighteenPointTwoASecond) {
  struct Case {
    LocalTime when;
    std::uint32_t ticks;
  };
  // The values fit 1573040 ticks a day, about 18.2065 a second, with the fraction cut off. 54 ms
  // is 0.98 of a tick and counts as 0, while 55 ms just reaches 1. 13:45:10 is 49510 seconds, or
  // 901402.9 ticks; a plain 18.2 would give 901082.
  const Case cases[] = {
      {{1995, 6, 15, 0, 0, 0, 0}, 0},
      {{1995, 6, 15, 0, 0, 0, 54}, 0},
      {{1995, 6, 15, 0, 0, 0, 55}, 1},
      {{1995, 6, 15, 0, 0, 1, 0}, 18},
      {{1995, 6, 15, 0, 1, 0, 0}, 1092},
      {{1995, 6, 15, 13, 45, 10, 0}, 901402},
      {{1995, 6, 15, 23, 59, 59, 999}, 1573039},
  };
  for (const Case& c : cases) {
    loop().UseVirtualClock(c.when);
    EXPECT_EQ(platform::TickCount(), c.ticks) << c.when.hour << ":" << c.when.minute << ":" << c.when.second;
  }
  // It wraps at midnight.
  loop().UseVirtualClock({1995, 6, 15, 23, 59, 59, 999});
  // One millisecond after 23:59:59.999 is midnight, where the count starts again from 0.
  platform::Pause(1);
  EXPECT_EQ(platform::TickCount(), 0u);
}

TEST_F(LoopTest, SetLocalTimeMovesTheDateButNotTheLoopClock) {
  loop().RunFor(10 * kSecond);
  loop().SetLocalTime({2001, 2, 3, 4, 5, 6, 0});
  // Tasks fall due by Now, so a change of date must not make them early or late.
  EXPECT_EQ(loop().Now(), 10 * kSecond);
  EXPECT_EQ(platform::LocalNow(), (LocalTime{2001, 2, 3, 4, 5, 6, 0}));
  loop().RunFor(2 * kSecond);
  EXPECT_EQ(platform::LocalNow(), (LocalTime{2001, 2, 3, 4, 5, 8, 0}));
}

TEST_F(LoopTest, RealClockGivesTheMachinesLocalTimeAndTheOffset) {
  loop().UseRealClock();
  EXPECT_FALSE(loop().IsVirtual());
  const LocalTime now = platform::LocalNow();
  EXPECT_GE(now.year, 2000);
  loop().SetLocalTime({1995, 6, 15, 13, 45, 10, 0});
  const std::int64_t shifted = platform::LocalTimeToMicros(platform::LocalNow());
  const std::int64_t wanted = platform::LocalTimeToMicros({1995, 6, 15, 13, 45, 10, 0});
  // The machine's time runs on after the date is set, so the result may lie a little past the
  // wanted time but not before it. Five seconds leave room for a slow machine.
  EXPECT_GE(shifted, wanted);
  EXPECT_LT(shifted, wanted + 5 * kSecond);
}

TEST_F(LoopTest, PauseAdvancesTheVirtualClockExactly) {
  // Rounding in a single pause, to whole ticks for instance, would add up over 150 calls and miss
  // the exact total.
  for (int i = 0; i < 150; ++i) platform::Pause(1);
  EXPECT_EQ(loop().Now(), 150 * kMillisecond);
}

TEST_F(LoopTest, PauseOnTheRealClockSleeps) {
  loop().UseRealClock();
  const Micros before = loop().Now();
  platform::Pause(20);
  const Micros slept = loop().Now() - before;
  // The lower bound is strict because a pause may not end early. The upper one is loose because
  // the system may wake the process late.
  EXPECT_GE(slept, 20 * kMillisecond);
  EXPECT_LT(slept, 2 * kSecond);
}

// ---- tasks ----

TEST_F(LoopTest, TasksRunInTimeOrderAndFirstInFirstOutForEqualTimes) {
  std::vector<std::string> ran;
  // The name is captured by value because the task runs after this helper has returned. Each task
  // also checks that the clock stands exactly at its due time, which shows that the virtual clock
  // stops at every one on its way.
  auto at = [&](Micros when, std::string name) {
    loop().ScheduleAt(when, [&ran, name, when] {
      ran.push_back(name);
      EXPECT_EQ(EventLoop::Current().Now(), when) << name;
    });
  };
  at(300 * kMillisecond, "c");
  at(100 * kMillisecond, "a1");
  at(200 * kMillisecond, "b");
  at(100 * kMillisecond, "a2");
  at(100 * kMillisecond, "a3");
  loop().RunFor(kSecond);
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "a3", "b", "c"}));
}

TEST_F(LoopTest, TaskScheduledWhileTasksRunWaitsForTheNextTurn) {
  std::vector<std::string> ran;
  loop().ScheduleAt(0, [&] {
    ran.push_back("first");
    // Due now, but the due set was taken before any ran.
    loop().ScheduleAt(0, [&] { ran.push_back("scheduled by first"); });
  });
  loop().ScheduleAt(0, [&] { ran.push_back("second"); });
  // One turn runs both tasks that were due when it began. The task added meanwhile is also due at
  // 0 but needs a second turn, and a third finds nothing to do and returns false.
  EXPECT_TRUE(loop().RunOnce(false));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(loop().RunOnce(false));
  EXPECT_EQ(ran.back(), "scheduled by first");
  EXPECT_FALSE(loop().RunOnce(false));
}

TEST_F(LoopTest, CancelledTasksDoNotRunEvenWhenCancelledByAnEarlierTask) {
  std::vector<int> ran;
  // Declared ahead and captured by reference, because the first task needs the id of a task that
  // is scheduled after it.
  EventLoop::TaskId second = 0;
  loop().ScheduleAt(10, [&] {
    ran.push_back(1);
    // Both tasks are due at 10, so the second is already due when it is cancelled and must still
    // be skipped.
    loop().Cancel(second);
  });
  second = loop().ScheduleAt(10, [&] { ran.push_back(2); });
  const EventLoop::TaskId third = loop().ScheduleAt(20, [&] { ran.push_back(3); });
  loop().Cancel(third);
  loop().Cancel(9999);  // unknown: nothing happens
  loop().RunFor(kSecond);
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST_F(LoopTest, TaskInThePastRunsAtOnceWithoutMovingTheClockBack) {
  loop().RunFor(kSecond);
  bool ran = false;
  loop().ScheduleAt(0, [&] { ran = true; });
  // A negative delay is accepted and is simply due already. Neither this task nor the one at 0 may
  // pull the clock back from one second.
  loop().ScheduleAfter(-5, [] {});
  EXPECT_TRUE(loop().RunOnce(false));
  EXPECT_TRUE(ran);
  EXPECT_EQ(loop().Now(), kSecond);
}

TEST_F(LoopTest, SleepLetsTasksFallDueForTheNextTurn) {
  std::vector<Micros> ranAt;
  loop().ScheduleAt(5 * kMillisecond, [&] { ranAt.push_back(loop().Now()); });
  // Sleep moves the clock without running tasks itself. The task for 5 ms falls due during the
  // sleep and runs only afterwards, so it sees 20 ms.
  loop().ScheduleAt(0, [&] { loop().Sleep(20 * kMillisecond); });
  loop().RunUntil([&] { return !ranAt.empty(); }, kSecond);
  EXPECT_EQ(ranAt, (std::vector<Micros>{20 * kMillisecond}));
}

// ---- pumps ----

TEST_F(LoopTest, RunUntilStopsWhenDoneLimitOrNothingIsLeft) {
  int count = 0;
  for (int i = 1; i <= 10; ++i) loop().ScheduleAt(i * kMillisecond, [&] { ++count; });
  // Done is checked between items: exactly three ran.
  EXPECT_TRUE(loop().RunUntil([&] { return count == 3; }));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(loop().Now(), 3 * kMillisecond);
  // The limit ends it.
  EXPECT_FALSE(loop().RunUntil([] { return false; }, 4 * kMillisecond));
  // The limit counts from the time of the call: 3 ms plus 4 ms ends at 7 ms, and the task due
  // exactly then still runs.
  EXPECT_EQ(loop().Now(), 7 * kMillisecond);
  EXPECT_EQ(count, 7);
  // Nothing left: it returns at once without moving the clock.
  EXPECT_FALSE(loop().RunUntil([] { return false; }));
  EXPECT_EQ(count, 10);
  EXPECT_EQ(loop().Now(), 10 * kMillisecond);
  EXPECT_FALSE(loop().RunUntil([] { return false; }));
  EXPECT_EQ(loop().Now(), 10 * kMillisecond);
}

TEST_F(LoopTest, RunForMovesTheVirtualClockEvenWhenIdle) {
  // An idle RunUntil without a limit leaves the clock alone, but RunFor has to cover the whole
  // time asked for even with no task to run.
  loop().RunFor(2 * kSecond);
  EXPECT_EQ(loop().Now(), 2 * kSecond);
  loop().RunFor(0);
  EXPECT_EQ(loop().Now(), 2 * kSecond);
}

TEST_F(LoopTest, RunReturnsTheQuitCode) {
  loop().ScheduleAfter(50 * kMillisecond, [] { PostQuitMessage(7); });
  loop().ScheduleAfter(kSecond, [] { ADD_FAILURE() << "ran after the quit"; });
  EXPECT_EQ(loop().Run(), 7);
  // The clock stays at the time of the quit, so the task due at one second is still pending and is
  // dropped by the reset in TearDown.
  EXPECT_EQ(loop().Now(), 50 * kMillisecond);
  EXPECT_EQ(loop().Depth(), 0);
}

TEST_F(LoopTest, QuitEndsTheInnermostPumpOnly) {
  std::vector<std::string> ran;
  // Run is the pump at depth 1 and the RunUntil inside this task is the one at depth 2. Quit(3)
  // ends only the inner pump, so the outer one goes on to the task at 30 and returns 4.
  loop().ScheduleAt(10, [&] {
    EXPECT_EQ(loop().Depth(), 1);
    loop().ScheduleAt(20, [&] {
      ran.push_back("inner task");
      EXPECT_EQ(loop().Depth(), 2);
      loop().Quit(3);
    });
    loop().RunUntil([] { return false; }, kSecond);
    ran.push_back("inner pump ended");
  });
  loop().ScheduleAt(30, [&] {
    ran.push_back("outer task");
    loop().Quit(4);
  });
  EXPECT_EQ(loop().Run(), 4);
  EXPECT_EQ(ran, (std::vector<std::string>{"inner task", "inner pump ended", "outer task"}));
}

TEST_F(LoopTest, QuitMessageInsideAModalPumpEndsTheOuterPumpToo) {
  bool innerEnded = false;
  loop().ScheduleAt(10, [&] {
    loop().ScheduleAt(20, [] { PostQuitMessage(5); });
    // Only one quit is posted, and it arrives while this inner pump runs. Unlike Quit, it must end
    // this pump and then still reach Run, which returns its 5.
    loop().RunUntil([] { return false; });
    innerEnded = true;
  });
  EXPECT_EQ(loop().Run(), 5);
  EXPECT_TRUE(innerEnded);
}

TEST_F(LoopTest, NestedPumpRunsTasksTheOuterTurnHadCollected) {
  std::vector<int> ran;
  loop().ScheduleAt(10, [&] {
    ran.push_back(1);
    // A modal pump inside the first task runs the second before it returns.
    loop().RunUntil([&] { return ran.size() == 2; }, kSecond);
  });
  // Due together with the first task, so the outer turn has collected both. Once the nested pump
  // has run this one, the outer turn must not run it again, or the list would be 1, 2, 2.
  loop().ScheduleAt(10, [&] { ran.push_back(2); });
  loop().RunFor(kSecond);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(LoopTest, ResetReturnsToTheRealClockAndDropsTasks) {
  bool ran = false;
  loop().ScheduleAfter(kMillisecond, [&] { ran = true; });
  platform::ResetPlatform();
  EXPECT_FALSE(loop().IsVirtual());
  // The task was 1 ms away, so a limit of 20 ms of real time is enough for it to show up if it had
  // survived the reset.
  EXPECT_FALSE(loop().RunUntil([&] { return ran; }, 20 * kMillisecond));
}

TEST_F(LoopTest, ResetHandlersRunAtEveryReset) {
  // Static because the handler stays registered and runs again at the reset in TearDown, when a
  // local of this test would be gone.
  static int cleared = 0;
  platform::OnPlatformReset([] { ++cleared; });
  cleared = 0;
  platform::ResetPlatform();
  EXPECT_EQ(cleared, 1);
  platform::ResetPlatform();
  EXPECT_EQ(cleared, 2);
}

// ---- watched descriptors (real clock) ----

class FdTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // Has to follow the base SetUp, which installs the virtual clock.
    loop().UseRealClock();
    ASSERT_EQ(pipe(fds_), 0);
    // With a non-blocking read end a handler can read until nothing is left without stalling the
    // loop.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    // The watch goes before the descriptor is closed, so the loop does not poll a dead number. An
    // end that was not opened, or that a test closed itself, holds -1 and is skipped.
    loop().UnwatchFd(fds_[0]);
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    LoopTest::TearDown();
  }
  int fds_[2] = {-1, -1};
};

TEST_F(FdTest, ReadableDescriptorWakesTheLoop) {
  std::string got;
  loop().WatchFd(fds_[0], POLLIN, [&](short revents) {
    char buffer[16];
    if (revents & POLLIN) {
      const ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  loop().ScheduleAfter(20 * kMillisecond, [&] { EXPECT_EQ(write(fds_[1], "abc", 3), 3); });
  const Micros before = loop().Now();
  EXPECT_TRUE(loop().RunUntil([&] { return got == "abc"; }, 5 * kSecond));
  // The data is written by a task 20 ms after the start, so an earlier end would mean that the
  // task ran too soon.
  EXPECT_GE(loop().Now() - before, 20 * kMillisecond);
}

TEST_F(FdTest, HangUpIsReportedAndUnwatchStopsTheHandler) {
  short seen = 0;
  int calls = 0;
  loop().WatchFd(fds_[0], POLLIN, [&](short revents) {
    seen = revents;
    ++calls;
    // The handler removes its own watch while it is being called. A hang-up does not go away, so a
    // watch left in place would raise the count during the further 20 ms.
    loop().UnwatchFd(fds_[0]);
  });
  close(fds_[1]);
  // Keeps TearDown from closing this number a second time.
  fds_[1] = -1;
  EXPECT_TRUE(loop().RunUntil([&] { return calls > 0; }, 5 * kSecond));
  // poll reports POLLHUP even though only POLLIN was asked for.
  EXPECT_TRUE(seen & POLLHUP);
  loop().RunFor(20 * kMillisecond);
  EXPECT_EQ(calls, 1);
}

TEST_F(FdTest, ModifyFdChangesTheEventsWatched) {
  int writable = 0;
  loop().WatchFd(fds_[1], 0, [&](short revents) {
    if (revents & POLLOUT) ++writable;
    // An empty pipe stays writable, so the handler switches the events off again, or it would be
    // called on every turn.
    loop().ModifyFd(fds_[1], 0);
  });
  loop().RunFor(10 * kMillisecond);
  EXPECT_EQ(writable, 0);
  loop().ModifyFd(fds_[1], POLLOUT);
  EXPECT_TRUE(loop().RunUntil([&] { return writable == 1; }, 5 * kSecond));
  // TearDown unwatches only the read end, and this handler refers to a local of the test.
  loop().UnwatchFd(fds_[1]);
}

TEST_F(FdTest, ClosedDescriptorIsDroppedInsteadOfSpinning) {
  int calls = 0;
  // A duplicate can be closed under the loop while fds_[0] stays open for TearDown.
  const int fd = dup(fds_[0]);
  loop().WatchFd(fd, POLLIN, [&](short revents) {
    if (revents & POLLNVAL) ++calls;
  });
  close(fd);
  loop().RunFor(30 * kMillisecond);
  // poll answers POLLNVAL at once for a closed descriptor. If the watch stayed, the handler would
  // be called over and over for the whole 30 ms.
  EXPECT_EQ(calls, 1);
}

TEST_F(FdTest, HandlerIsNotCalledForWhatANestedPumpAlreadyTook) {
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  fcntl(other[0], F_SETFL, O_NONBLOCK);
  int calls = 0;
  bool nestedDone = false;
  // Both pipes are readable when the loop starts. This handler empties its own pipe first, so only
  // the other one is left for the nested pump. When the outer turn goes on, what it learnt about
  // the other pipe is out of date and must not lead to a second call.
  loop().WatchFd(fds_[0], POLLIN, [&](short) {
    char c;
    while (read(fds_[0], &c, 1) > 0) {
    }
    // A modal pump inside this handler serves the other descriptor.
    loop().RunUntil([&] { return calls > 0; }, 2 * kSecond);
    nestedDone = true;
  });
  loop().WatchFd(other[0], POLLIN, [&](short) {
    ++calls;
    char c;
    while (read(other[0], &c, 1) > 0) {
    }
  });
  ASSERT_EQ(write(fds_[1], "a", 1), 1);
  ASSERT_EQ(write(other[1], "b", 1), 1);
  loop().RunFor(50 * kMillisecond);
  EXPECT_TRUE(nestedDone);
  EXPECT_EQ(calls, 1);
  // The handler refers to locals of this test, so it has to go before they do, and before its
  // descriptor is closed.
  loop().UnwatchFd(other[0]);
  close(other[0]);
  close(other[1]);
}

}  // namespace
