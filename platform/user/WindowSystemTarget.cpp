// The window system as the loop's target: posted messages go to their
// windows, and when the queue is empty the first window to paint paints,
// else the earliest due timer ticks. Attached when the library loads.
#include "platform/loop/MessageTarget.h"
#include "platform/user/WindowManager.h"
#include "platform/user/WindowTimers.h"

namespace platform {
namespace {

class WindowSystemTarget final : public MessageTarget {
 public:
  void Deliver(const QueuedMessage& message) override { DeliverQueued(message); }
  bool DispatchIdle(Micros now) override { return DispatchNextPaint() || DispatchDueTimer(now); }
  Micros NextTimerDue() const override { return platform::NextTimerDue(); }
  void RebaseTimers(Micros delta) override { platform::RebaseTimers(delta); }
};

[[maybe_unused]] const bool kAttached = [] {
  // Never destroyed: the loop may still turn while the process exits.
  SetMessageTarget(new WindowSystemTarget);
  return true;
}();

}  // namespace
}  // namespace platform
