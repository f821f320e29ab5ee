// An HTTP/1.1 server on libmicrohttpd, for pages that only read: one thread
// of its own serves every connection (a slow client holds only its own
// connection, never the program's other work), and each request goes to the
// site's handler on that thread, one at a time.
//
// What the server itself enforces, before the site sees a request:
//   - only GET and HEAD (405 otherwise), no request body (413), but for a
//     login's and a logout's POST when there is a token (LoginGate);
//   - with a token, every request must carry it ("Authorization: Bearer
//     ...") or a login's session cookie, else 401 (a browser's with the
//     login form: LoginGate); without one (only when listening on loopback), the
//     Host header must name this machine, so a page of another site cannot
//     reach the server through a name that resolves here (421);
//   - the request line and headers fit in Limits::requestBytes, at most
//     Limits::headers headers (431), at most Limits::connections
//     connections (Limits::perClient from one address), and a connection
//     idle for Limits::idleSeconds is closed;
//   - every response carries a strict Content-Security-Policy (scripts,
//     styles, images and connections only from the server itself, nothing
//     inline), nosniff, no framing, no referrer to another site and no
//     caching.
//
// A response with a live feed is an event stream: its connection is
// suspended while the feed has nothing new, so it costs the server's thread
// nothing, and woken by the feed's publisher; the feed bounds how many there
// are. Stopping the server ends every one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/base/Result.h"
#include "web/AccessToken.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/LoginGate.h"
#include "web/ListenAddress.h"

struct MHD_Daemon;

namespace web {

class HttpServer {
 public:
  struct Limits {
    unsigned connections = 64;
    unsigned perClient = 16;
    unsigned idleSeconds = 30;
    std::size_t requestBytes = 16 * 1024;
    std::size_t headers = 64;
  };
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on the address and serves until destroyed. A failure when the
  // address cannot be listened on, or is not loopback and no token is given.
  static Result<std::unique_ptr<HttpServer>> Start(const ListenAddress& address, std::optional<AccessToken> token,
                                                   Handler handler, Limits limits);
  static Result<std::unique_ptr<HttpServer>> Start(const ListenAddress& address, std::optional<AccessToken> token,
                                                   Handler handler) {
    return Start(address, std::move(token), std::move(handler), Limits{});
  }
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port listened on (the one chosen when 0 was asked for).
  std::uint16_t Port() const { return port_; }

  // Called by the library's callbacks only.
  struct Dispatch;
  struct LiveStream;
  void Remember(const std::shared_ptr<LiveStream>& stream);
  void Forget(const std::shared_ptr<LiveStream>& stream);

 private:
  HttpServer() = default;

  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
  std::optional<LoginGate> gate_;  // with a token
  Handler handler_;
  Limits limits_;
  std::mutex liveMutex_;
  std::set<std::shared_ptr<LiveStream>> live_;
};

}  // namespace web
