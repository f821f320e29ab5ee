// The bearer token a web server asks of every request when it listens
// beyond this machine: read from a file (its first line, without the line
// end), and compared in constant time, so how long a refusal takes does not
// tell how much of a guess was right.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace web {

class AccessToken {
 public:
  // A failure when the file cannot be read, or holds no token or one
  // shorter than kMinimumLength.
  static Result<AccessToken> FromFile(const std::string& path);
  explicit AccessToken(std::string token) : token_(std::move(token)) {}

  // Whether an Authorization header's value is "Bearer " and this token.
  bool Admits(std::string_view authorization) const;
  // Whether `given` is this token (as a login form sends it).
  bool Matches(std::string_view given) const;
  // The token itself, for a client that sends it.
  const std::string& Text() const { return token_; }

  static constexpr std::size_t kMinimumLength = 16;

 private:
  std::string token_;
};

}  // namespace web
