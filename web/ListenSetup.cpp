/*
 * Turns the two option texts into a checked address and token, parsing the address first because
 * its loopback flag decides whether a missing token is allowed.
 */
#include "web/ListenSetup.h"

namespace web {

Result<ListenSetup> ListenSetup::FromOptions(const std::string& http, const std::string& tokenFile) {
  Result<ListenAddress> address = ListenAddress::Parse(http);
  if (!address) return Failure{"--http: " + address.Error()};
  ListenSetup setup{std::move(*address), std::nullopt};
  if (!tokenFile.empty()) {
    Result<AccessToken> read = AccessToken::FromFile(tokenFile);
    // A token file that fails to load is an error even on loopback, not a fallback to no token.
    if (!read) return Failure{"--http-token-file: " + read.Error()};
    setup.token = std::move(*read);
  } else if (!setup.address.loopback) {
    return Failure{"--http " + http + " lets other machines connect: give --http-token-file FILE (every request "
                   "must then carry its token), or listen on 127.0.0.1"};
  }
  return setup;
}

}  // namespace web
