// The running task, as the host and tests set it.
#pragma once

#include "platform/base/WinTypes.h"

namespace platform {

// The task GetCurrentTask reports from now on (non-zero; 0 restores the
// process's own task).
void SetCurrentTask(HTASK task);
// The process's own task.
constexpr HTASK kDefaultTask = 0x2000;

}  // namespace platform
