// What the loop hands its work to beyond its own tasks and descriptors: the
// window system above it (user/) attaches itself when the platform library
// loads. Without one, posted messages for windows are dropped, and nothing
// paints or ticks. Internal to the platform library.
#pragma once

#include "platform/loop/EventLoop.h"
#include "platform/loop/MessageQueue.h"

namespace platform {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // A posted message for its window (a window that no longer exists: dropped).
  virtual void Deliver(const QueuedMessage& message) = 0;
  // The queue is empty: one WM_PAINT, else one WM_TIMER due at `now`; false
  // when neither was due.
  virtual bool DispatchIdle(Micros now) = 0;
  // When the next timer falls due; -1 when no timer is armed.
  virtual Micros NextTimerDue() const = 0;
  // Every due time moves by delta (the loop changed clocks).
  virtual void RebaseTimers(Micros delta) = 0;
};

// The target stays alive for the life of the process.
void SetMessageTarget(MessageTarget* target);

}  // namespace platform
