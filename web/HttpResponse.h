// What the site answers: a status, a content type and either a body, a
// stream of chunks, produced one after the other as the client takes them
// (an export of any length is never held whole), or a live feed sent as
// server-sent events for as long as the client stays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/LiveFeed.h"

namespace web {

struct HttpResponse {
  // The next part of a streamed body; nothing at its end. An empty part is
  // skipped.
  using Stream = std::function<std::optional<std::string>()>;

  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  Stream stream;  // when set, the body is this and `body` is unused
  // When set, the body is a text/event-stream: every edition of the feed
  // as one event named `eventName`, the latest first, until the client goes
  // or the server stops.
  std::shared_ptr<LiveFeed> feed;
  std::string eventName;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpResponse Text(int status, std::string text) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(text);
    if (r.body.empty() || r.body.back() != '\n') r.body += '\n';
    return r;
  }
};

}  // namespace web
