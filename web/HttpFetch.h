// A small HTTP/1.1 client for one GET of a page of our own web view (orvik
// status asks a watch's /api/status): http:// URLs only, one request on a
// connection of its own, "Connection: close", every step bounded in time
// and the answer in size, a bearer token sent when given.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/base/Result.h"

namespace web {

struct FetchedPage {
  int status = 0;
  std::string contentType;
  std::string body;
};

struct FetchLimits {
  std::chrono::milliseconds time{5000};  // the whole exchange
  std::size_t bytes = 4 * 1024 * 1024;   // the answer, headers included
};

// GET `url` (http://HOST[:PORT][/PATH]); HOST a name, an IPv4 address or an
// IPv6 one in brackets. A failure says why there is no answer (the URL, the
// connection, the time, the size, a malformed answer); an answer with any
// status is a success.
Result<FetchedPage> HttpFetch(const std::string& url, const std::optional<std::string>& bearerToken,
                              FetchLimits limits = {});

}  // namespace web
