// Where a web server is asked to listen (--http [ADDR:]PORT) and the token
// it then asks of every request (--http-token-file FILE), checked the same
// way by every program that serves: an address beyond this machine without
// a token is refused before anything starts.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "web/AccessToken.h"
#include "web/ListenAddress.h"

namespace web {

struct ListenSetup {
  ListenAddress address;
  std::optional<AccessToken> token;

  // `tokenFile` empty: no token. A failure names the option at fault.
  static Result<ListenSetup> FromOptions(const std::string& http, const std::string& tokenFile);
};

}  // namespace web
