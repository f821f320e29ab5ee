// The sessions a login form opens, kept in memory only: each one a fresh
// random value (256 bits from getrandom) that the browser holds in an
// HttpOnly cookie and sends back in place of the token. A session lasts
// kLifetime from its login; at most kMost are kept, and a login beyond
// them drops the oldest. A value the browser sends is compared with every
// session held in constant time, so how long a refusal takes tells nothing
// of how close a guess came. Neither the value nor the token is ever
// written anywhere.
//
// Used on the web server's one thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace web {

class LoginSessions {
 public:
  using Clock = std::chrono::steady_clock;
  using Value = std::array<unsigned char, 32>;
  static constexpr std::chrono::seconds kLifetime{12 * 60 * 60};
  static constexpr std::size_t kMost = 64;

  explicit LoginSessions(std::size_t most = kMost) : most_(most) {}

  // A new session from `now`: its value as the cookie holds it (64
  // lower-case hex digits); nothing when no random value could be had.
  std::optional<std::string> Open(Clock::time_point now);
  // Whether `cookie` (a cookie's value as sent) is a session still open
  // at `now`.
  bool Admits(std::string_view cookie, Clock::time_point now);
  // Ends the session `cookie` names, if it is one.
  void Close(std::string_view cookie);
  // How many sessions are open (the expired ones not yet dropped count).
  std::size_t Count() const { return sessions_.size(); }

  // Whether a and b are equal, every byte looked at whatever the first
  // difference.
  static bool Same(const Value& a, const Value& b);

 private:
  struct Session {
    Value value;
    Clock::time_point opened;
  };
  void DropExpired(Clock::time_point now);
  // The session `cookie` names, or end() (every session compared whole).
  std::deque<Session>::iterator Find(std::string_view cookie);

  std::size_t most_;
  std::deque<Session> sessions_;  // oldest first
};

}  // namespace web
