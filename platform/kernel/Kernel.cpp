// Tasks, segments and strings of the system kernel.

#include "platform/kernel/Kernel.h"

#include <cstring>

#include "platform/base/PlatformReset.h"
#include "platform/kernel/Tasks.h"

namespace platform {
namespace {

HTASK& CurrentTask() {
  static HTASK task = kDefaultTask;
  return task;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kTables, [] { CurrentTask() = kDefaultTask; });
  return true;
}();

}  // namespace

void SetCurrentTask(HTASK task) { CurrentTask() = task != 0 ? task : kDefaultTask; }

}  // namespace platform

HTASK GetCurrentTask() { return platform::CurrentTask(); }

// Segments do not move on this target: nothing to unlock.
BOOL UnlockSegment(UINT) { return 1; }

std::int16_t lstrlen(LPCSTR text) {
  if (!text) return 0;
  const std::size_t n = std::strlen(text);
  return static_cast<std::int16_t>(n > 0x7FFF ? 0x7FFF : n);
}
