/*
 * Loads a bearer token from the first line of a file and checks requests against it. Admits takes
 * the scheme off a header value and leaves the rest to Matches, which also serves callers holding
 * the bare token.
 */
#include "web/AccessToken.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace web {

Result<AccessToken> AccessToken::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{"cannot read the token file " + path + ": " + std::strerror(errno)};
  std::string line;
  std::getline(in, line);
  // getline leaves the CR of a CRLF line end, which the printable check below would refuse.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() < kMinimumLength)
    return Failure{"the token file " + path + " holds no token of at least " + std::to_string(kMinimumLength) +
                   " characters on its first line"};
  for (const unsigned char c : line) {
    if (c <= ' ' || c >= 0x7F)
      return Failure{"the token in " + path + " holds a space or a character that is not printable ASCII"};
  }
  return AccessToken(std::move(line));
}

bool AccessToken::Admits(std::string_view authorization) const {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() < kScheme.size()) return false;
  // The scheme is not secret; the token is compared byte for byte over its
  // whole length whatever the first difference.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    // Setting bit 0x20 folds ASCII letters to lower case, so "bearer " passes too.
    const char a = authorization[i], b = kScheme[i];
    if ((a | 0x20) != (b | 0x20)) return false;
  }
  return Matches(authorization.substr(kScheme.size()));
}

bool AccessToken::Matches(std::string_view given) const {
  // A length difference is recorded first, because the loop runs over token_ only and would not
  // notice extra bytes after a matching start.
  volatile unsigned char differ = given.size() == token_.size() ? 0 : 1;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    differ = differ | static_cast<unsigned char>(g ^ static_cast<unsigned char>(token_[i]));
  }
  return differ == 0;
}

}  // namespace web
