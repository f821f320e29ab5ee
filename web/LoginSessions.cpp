/*
 * Open makes a random value, stores its bytes at the back of the deque and returns them as hex for
 * the cookie. Admits and Close share Find, which turns a cookie back into bytes to locate its
 * session. Since entries are appended as they are opened, expiry and the limit both work from the
 * front.
 */
#include "web/LoginSessions.h"

#include <sys/random.h>

#include <cerrno>

namespace web {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The cookie's value as the bytes it spells; nothing when it is not 64
// lower-case hex digits (its form is not secret: only the bytes are).
std::optional<LoginSessions::Value> Decode(std::string_view cookie) {
  LoginSessions::Value value{};
  if (cookie.size() != 2 * value.size()) return std::nullopt;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int high = HexDigit(cookie[2 * i]), low = HexDigit(cookie[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    value[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return value;
}

bool FillRandom(LoginSessions::Value& value) {
  std::size_t got = 0;
  while (got < value.size()) {
    const ssize_t n = getrandom(value.data() + got, value.size() - got, 0);
    if (n < 0) {
      // A signal may interrupt the call before any byte came, so it is tried again; a short read
      // goes on from got.
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool LoginSessions::Same(const Value& a, const Value& b) {
  volatile unsigned char differ = 0;
  // Differences are gathered with OR and judged only at the end; volatile keeps the loop from
  // being cut short.
  for (std::size_t i = 0; i < a.size(); ++i) differ = differ | static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

std::optional<std::string> LoginSessions::Open(Clock::time_point now) {
  DropExpired(now);
  Session session{{}, now};
  // With most_ at 0 the loop below would pop from an empty deque. Filling the value first also
  // means a failed call evicts no live session.
  if (most_ == 0 || !FillRandom(session.value)) return std::nullopt;
  while (sessions_.size() >= most_) sessions_.pop_front();
  sessions_.push_back(session);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string cookie;
  for (const unsigned char b : session.value) {
    // A byte of 0xA5 becomes "a5", which Decode turns back into 10 << 4 | 5 = 165.
    cookie += kDigits[b >> 4];
    cookie += kDigits[b & 0x0F];
  }
  return cookie;
}

std::deque<LoginSessions::Session>::iterator LoginSessions::Find(std::string_view cookie) {
  const std::optional<Value> value = Decode(cookie);
  if (!value) return sessions_.end();
  auto found = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
    if (Same(it->value, *value) && found == sessions_.end()) found = it;
  return found;
}

bool LoginSessions::Admits(std::string_view cookie, Clock::time_point now) {
  DropExpired(now);
  return Find(cookie) != sessions_.end();
}

void LoginSessions::Close(std::string_view cookie) {
  const auto it = Find(cookie);
  if (it != sessions_.end()) sessions_.erase(it);
}

// Stopping at the first live entry is enough only while callers pass times that do not go back. An
// entry aged exactly kLifetime is dropped.
void LoginSessions::DropExpired(Clock::time_point now) {
  while (!sessions_.empty() && now - sessions_.front().opened >= kLifetime) sessions_.pop_front();
}

}  // namespace web
