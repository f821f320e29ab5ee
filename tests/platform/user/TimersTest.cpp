// Window timers on the virtual clock (and one on the real clock).

#include "platform/user/Timers.h"
#include "tests/platform/user/WindowFixture.h"

namespace {

using platform::kMillisecond;
using platform::kSecond;
using platform::Micros;
using testwin::CurrentBehaviour;
using testwin::Log;
using testwin::WindowTest;

// Checks window timers by recording each WM_TIMER that reaches one test window together with its
// time on the loop's clock. The fixture's behaviour stamps a tick relative to start_, appends it
// to ticks_ and then runs the test's onTick_ hook, so a hook sees a count that includes the
// current tick. Tests arm timers, move the clock with RunTo and compare the list. One test uses a
// callback and a global list instead of a window, and one runs on the real clock, where only a
// lower bound on time is checked.
struct Tick {
  Micros at;
  WPARAM id;
  friend bool operator==(const Tick&, const Tick&) = default;
};

std::ostream& operator<<(std::ostream& out, const Tick& t) { return out << "{" << t.at << "us id " << t.id << "}"; }

class TimerTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base set-up clears the behaviour and registers the class, so it has to run before the
    // window is made and the behaviour below is installed.
    WindowTest::SetUp();
    hwnd_ = MakeTop();
    loop().RunUntil([] { return false; }, kSecond);  // the first paint
    // Taken after the settling run, so expected tick times count from here.
    start_ = loop().Now();
    CurrentBehaviour() = [this](HWND h, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (msg != WM_TIMER) return std::nullopt;
      ticks_.push_back({loop().Now() - start_, wParam});
      if (onTick_) onTick_(h, wParam);
      return 0;
    };
  }
  // Runs the virtual clock to `until` after the start.
  void RunTo(Micros until) { loop().RunFor(start_ + until - loop().Now()); }

  HWND hwnd_ = 0;
  Micros start_ = 0;
  std::vector<Tick> ticks_;
  std::function<void(HWND, WPARAM)> onTick_;
};

TEST_F(TimerTest, TimerReArmedInsideItsTickChangesPeriodAndKillStopsIt) {
  ASSERT_EQ(SetTimer(hwnd_, 1, 300, nullptr), 1);
  onTick_ = [this](HWND h, WPARAM id) {
    // The first tick comes at 300 ms; the new period then gives 400, 500 and 600, and the fourth
    // tick kills the timer.
    if (ticks_.size() == 1) {
      EXPECT_EQ(SetTimer(h, static_cast<UINT>(id), 100, nullptr), 1);
    }
    if (ticks_.size() == 4) {
      EXPECT_TRUE(KillTimer(h, static_cast<UINT>(id)));
    }
  };
  RunTo(2 * kSecond);
  EXPECT_EQ(ticks_, (std::vector<Tick>{{300 * kMillisecond, 1},
                                       {400 * kMillisecond, 1},
                                       {500 * kMillisecond, 1},
                                       {600 * kMillisecond, 1}}));
  EXPECT_FALSE(KillTimer(hwnd_, 1));
  EXPECT_EQ(platform::LiveTimerCount(), 0);
}

TEST_F(TimerTest, ReArmingBeforeTheFirstTickStartsCountingAgain) {
  SetTimer(hwnd_, 1, 300, nullptr);
  // Re-armed at 200 with period 100, the timer ticks at 300 and 400; the old period would have
  // given 300 and 600.
  loop().ScheduleAt(start_ + 200 * kMillisecond, [this] { SetTimer(hwnd_, 1, 100, nullptr); });
  RunTo(450 * kMillisecond);
  EXPECT_EQ(ticks_, (std::vector<Tick>{{300 * kMillisecond, 1}, {400 * kMillisecond, 1}}));
}

TEST_F(TimerTest, TimersOfOneWindowAreKeptApartByIdentifier) {
  SetTimer(hwnd_, 1, 300, nullptr);
  SetTimer(hwnd_, 7, 200, nullptr);
  RunTo(650 * kMillisecond);
  // Both timers are due at 600, and identifier 1 is expected first.
  EXPECT_EQ(ticks_, (std::vector<Tick>{{200 * kMillisecond, 7},
                                       {300 * kMillisecond, 1},
                                       {400 * kMillisecond, 7},
                                       {600 * kMillisecond, 1},
                                       {600 * kMillisecond, 7}}));
  KillTimer(hwnd_, 7);
  ticks_.clear();
  RunTo(950 * kMillisecond);
  EXPECT_EQ(ticks_, (std::vector<Tick>{{900 * kMillisecond, 1}}));
}

TEST_F(TimerTest, LateTimerDeliversOneTickNotABurst) {
  SetTimer(hwnd_, 1, 100, nullptr);
  onTick_ = [this](HWND, WPARAM) {
    // The sleep runs from 100 to 450, past the times 200, 300 and 400. One tick follows at 450,
    // and the next at 550 counts from that late one.
    if (ticks_.size() == 1) loop().Sleep(350 * kMillisecond);  // a long step
  };
  RunTo(560 * kMillisecond);
  EXPECT_EQ(ticks_,
            (std::vector<Tick>{{100 * kMillisecond, 1}, {450 * kMillisecond, 1}, {550 * kMillisecond, 1}}));
}

TEST_F(TimerTest, TickWaitsForPostedMessages) {
  SetTimer(hwnd_, 1, 100, nullptr);
  loop().ScheduleAt(start_ + 100 * kMillisecond, [this] {
    PostMessage(hwnd_, WM_USER, 1, 0);
    PostMessage(hwnd_, WM_USER, 2, 0);
  });
  RunTo(150 * kMillisecond);
  std::vector<UINT> order;
  for (const auto& s : Log()) {
    if (s.msg == WM_USER || s.msg == WM_TIMER) order.push_back(s.msg);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER, WM_TIMER}));
}

TEST_F(TimerTest, LimitOnLiveTimersRefusesNewOnesButNotReArming) {
  platform::SetTimerLimit(2);
  EXPECT_EQ(SetTimer(hwnd_, 1, 100, nullptr), 1);
  EXPECT_EQ(SetTimer(hwnd_, 2, 100, nullptr), 2);
  EXPECT_EQ(SetTimer(hwnd_, 3, 100, nullptr), 0);
  // With the limit reached, re-arming identifier 1 still works because it adds no timer.
  EXPECT_EQ(SetTimer(hwnd_, 1, 500, nullptr), 1);
  KillTimer(hwnd_, 2);
  EXPECT_EQ(SetTimer(hwnd_, 3, 100, nullptr), 3);
  platform::SetTimerLimit(0);
  EXPECT_EQ(SetTimer(hwnd_, 4, 100, nullptr), 0);
  // The reset brings the usual limit back.
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetTimerLimit(), 32);
}

TEST_F(TimerTest, TimersDieWithTheirWindow) {
  SetTimer(hwnd_, 1, 100, nullptr);
  SetTimer(hwnd_, 2, 100, nullptr);
  EXPECT_EQ(SetTimer(0x7777, 1, 100, nullptr), 0);
  EXPECT_EQ(platform::LiveTimerCount(), 2);
  DestroyWindow(hwnd_);
  EXPECT_EQ(platform::LiveTimerCount(), 0);
  RunTo(kSecond);
  EXPECT_TRUE(ticks_.empty());
}

TEST_F(TimerTest, WindowDestroyedInsideItsTick) {
  SetTimer(hwnd_, 1, 100, nullptr);
  onTick_ = [](HWND h, WPARAM) { DestroyWindow(h); };
  RunTo(kSecond);
  EXPECT_EQ(ticks_.size(), 1u);
  EXPECT_FALSE(IsWindow(hwnd_));
}

// Global because a plain function pointer can't capture the fixture.
std::vector<UINT> g_procTicks;
void TimerCallback(HWND, UINT msg, UINT id, DWORD) {
  EXPECT_EQ(msg, WM_TIMER);
  g_procTicks.push_back(id);
}

TEST_F(TimerTest, TimerWithoutAWindowCallsItsProcedure) {
  g_procTicks.clear();
  const UINT id = SetTimer(0, 0, 100, reinterpret_cast<void*>(&TimerCallback));
  ASSERT_NE(id, 0);
  const UINT other = SetTimer(0, 0, 100, reinterpret_cast<void*>(&TimerCallback));
  EXPECT_NE(other, id);
  KillTimer(0, other);
  RunTo(350 * kMillisecond);
  // Ticks at 100, 200 and 300 fit into 350 ms.
  EXPECT_EQ(g_procTicks, (std::vector<UINT>{id, id, id}));
  EXPECT_TRUE(ticks_.empty());
}

TEST_F(TimerTest, TimerRunsOnTheRealClock) {
  loop().UseRealClock();
  SetTimer(hwnd_, 1, 20, nullptr);
  const Micros before = loop().Now();
  // The clock has changed, so the start is read again.
  start_ = before;
  EXPECT_TRUE(loop().RunUntil([this] { return ticks_.size() >= 3; }, 5 * kSecond));
  // Three periods of 20 ms can't take less than 60.
  EXPECT_GE(loop().Now() - before, 60 * kMillisecond);
}

}  // namespace
