// The bound on failed logins: at most kMost in any kWindow, counted over
// every client together (a guesser with many addresses gains nothing).
// Once it is reached, a login is refused without its token even being
// compared until the oldest failure is kWindow old, so the token cannot be
// guessed faster than kMost a minute. Sessions already open and the bearer
// header go on working meanwhile.
//
// Used on the web server's one thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace web {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMost = 10;
  static constexpr std::chrono::seconds kWindow{60};

  // How long until a login may be tried again: zero when it may now.
  std::chrono::seconds Wait(Clock::time_point now);
  void Failed(Clock::time_point now);

 private:
  void Forget(Clock::time_point now);

  std::deque<Clock::time_point> failures_;  // within the window, oldest first
};

}  // namespace web
