// Limits of the system's timers.
#pragma once

namespace platform {

// How many timers may be live at once across the process (default 32, as the
// original system had); SetTimer beyond it returns 0. A limit below 0 counts
// as 0.
void SetTimerLimit(int limit);
int GetTimerLimit();
// Timers armed now.
int LiveTimerCount();

}  // namespace platform
