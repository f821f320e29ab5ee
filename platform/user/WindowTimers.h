// The timer table as the window manager and the loop's target reach it.
// Internal to the platform library.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/loop/EventLoop.h"

namespace platform {

// Sends WM_TIMER for the earliest timer due at `now`; false when none is due.
bool DispatchDueTimer(Micros now);
// When the next timer falls due; -1 when no timer is armed.
Micros NextTimerDue();
// Moves every due time by delta (the loop changed clocks).
void RebaseTimers(Micros delta);
// Kills the timers of a window that is being destroyed.
void KillWindowTimers(HWND hwnd);

}  // namespace platform
