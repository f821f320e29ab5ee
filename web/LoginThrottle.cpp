#include "web/LoginThrottle.h"

namespace web {

void LoginThrottle::Forget(Clock::time_point now) {
  while (!failures_.empty() && now - failures_.front() >= kWindow) failures_.pop_front();
}

std::chrono::seconds LoginThrottle::Wait(Clock::time_point now) {
  Forget(now);
  if (failures_.size() < kMost) return std::chrono::seconds(0);
  const auto left = kWindow - (now - failures_.front());
  // Rounded up, so a client that waits as long as it is told may try.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

void LoginThrottle::Failed(Clock::time_point now) {
  Forget(now);
  failures_.push_back(now);
  while (failures_.size() > kMost) failures_.pop_front();
}

}  // namespace web
