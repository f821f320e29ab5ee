#include "web/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

#include "web/HtmlText.h"
#include "web/LoginForm.h"

namespace web {

namespace {

// No script at all, and nothing from another host: a record that holds
// markup can run nothing even if a page ever failed to escape it.
// Scripts only from the server's own files (the live tiles' one, which sets
// texts and never markup), never inline, and connections only back to it.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Whether a Host header names this machine: localhost, 127.x.x.x or [::1],
// with or without a port.
bool NamesThisMachine(std::string_view host) {
  std::string name;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = std::string(host.substr(1, close - 1));
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  name = std::string(host.substr(0, host.rfind(':')));
  if (name == "localhost") return true;
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

enum MHD_Result CollectParameter(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  auto* query = static_cast<std::map<std::string, std::string>*>(cls);
  if (key != nullptr) query->emplace(key, value != nullptr ? value : "");
  return MHD_YES;
}

// A streamed body as the library reads it: the site's stream and the part
// of its last chunk not yet taken.
struct StreamState {
  HttpResponse::Stream next;
  std::string pending;
  std::size_t taken = 0;
};

ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  auto* state = static_cast<StreamState*>(cls);
  try {
    while (state->taken == state->pending.size()) {
      std::optional<std::string> chunk = state->next();
      if (!chunk) return MHD_CONTENT_READER_END_OF_STREAM;
      state->pending = std::move(*chunk);
      state->taken = 0;
    }
  } catch (const std::exception&) {
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  const std::size_t n = std::min(max, state->pending.size() - state->taken);
  std::memcpy(buffer, state->pending.data() + state->taken, n);
  state->taken += n;
  return static_cast<ssize_t>(n);
}

void FreeStream(void* cls) { delete static_cast<StreamState*>(cls); }

// One edition as a server-sent event: each line of its text a data line.
std::string EventText(const std::string& name, const LiveFeed::Edition& edition) {
  std::string out = "event: " + name + "\nid: " + std::to_string(edition.number) + "\n";
  std::size_t from = 0;
  while (true) {
    const std::size_t end = edition.text.find('\n', from);
    out += "data: " + edition.text.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\n";
    if (end == std::string::npos || end + 1 == edition.text.size()) break;
    from = end + 1;
  }
  return out + "\n";
}

}  // namespace

// An event stream on one connection. While it has nothing to send, its
// connection is suspended (the server's thread serves the others) until the
// feed wakes it; `ended` once the server stops, after which it is never
// suspended again.
struct HttpServer::LiveStream {
  std::shared_ptr<LiveFeed> feed;
  std::string eventName;
  MHD_Connection* connection = nullptr;
  HttpServer* server = nullptr;
  std::uint64_t seen = 0;
  std::uint64_t heartbeats = 0;
  std::string pending;
  std::size_t taken = 0;
  std::mutex mutex;  // guards parked and ended
  bool parked = false;
  bool ended = false;
};

namespace {

ssize_t ReadLive(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  auto& live = **static_cast<std::shared_ptr<HttpServer::LiveStream>*>(cls);
  if (live.taken == live.pending.size()) {
    {
      std::lock_guard<std::mutex> lock(live.mutex);
      if (live.ended) return MHD_CONTENT_READER_END_OF_STREAM;
    }
    std::weak_ptr<HttpServer::LiveStream> weak = *static_cast<std::shared_ptr<HttpServer::LiveStream>*>(cls);
    LiveFeed::Edition edition;
    const LiveFeed::Turn turn = live.feed->Next(
        live.seen, live.heartbeats, edition,
        [&live] {
          std::lock_guard<std::mutex> lock(live.mutex);
          if (live.ended) return;
          live.parked = true;
          MHD_suspend_connection(live.connection);
        },
        [weak] {
          const std::shared_ptr<HttpServer::LiveStream> stream = weak.lock();
          if (!stream) return;
          std::lock_guard<std::mutex> lock(stream->mutex);
          if (!stream->parked) return;
          stream->parked = false;
          MHD_resume_connection(stream->connection);
        });
    switch (turn) {
      case LiveFeed::Turn::Closed: return MHD_CONTENT_READER_END_OF_STREAM;
      case LiveFeed::Turn::Wait: return 0;
      case LiveFeed::Turn::Heartbeat: live.pending = ":\n\n"; break;
      case LiveFeed::Turn::Send:
        live.seen = edition.number;
        live.pending = EventText(live.eventName, edition);
        break;
    }
    live.taken = 0;
  }
  const std::size_t n = std::min(max, live.pending.size() - live.taken);
  std::memcpy(buffer, live.pending.data() + live.taken, n);
  live.taken += n;
  return static_cast<ssize_t>(n);
}

void FreeLive(void* cls) {
  auto* held = static_cast<std::shared_ptr<HttpServer::LiveStream>*>(cls);
  (*held)->feed->Leave();
  (*held)->server->Forget(*held);
  delete held;
}

enum MHD_Result Send(MHD_Connection* connection, HttpResponse response, HttpServer* server = nullptr) {
  MHD_Response* r = nullptr;
  if (response.feed && server != nullptr) {
    if (!response.feed->Join()) return Send(connection, HttpResponse::Text(503, "too many live streams; try again later"));
    auto live = std::make_shared<HttpServer::LiveStream>();
    live->feed = response.feed;
    live->eventName = response.eventName;
    live->connection = connection;
    live->server = server;
    server->Remember(live);
    auto* held = new std::shared_ptr<HttpServer::LiveStream>(live);
    r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4 * 1024, &ReadLive, held, &FreeLive);
    if (r == nullptr) FreeLive(held);
    response.contentType = "text/event-stream; charset=utf-8";
  } else if (response.stream) {
    auto* state = new StreamState{std::move(response.stream), {}, 0};
    r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, &ReadStream, state, &FreeStream);
    if (r == nullptr) delete state;
  } else {
    r = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (r == nullptr) return MHD_NO;
  MHD_add_response_header(r, "Content-Type", response.contentType.c_str());
  MHD_add_response_header(r, "Content-Security-Policy", kContentSecurityPolicy);
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "X-Frame-Options", "DENY");
  // No page's address is ever told to another site. Within the server the
  // referrer is kept: with none at all a browser sends "Origin: null" with
  // a form's POST, and the login could not tell its own form from a
  // foreign one.
  MHD_add_response_header(r, "Referrer-Policy", "same-origin");
  MHD_add_response_header(r, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  return queued;
}

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value != nullptr ? value : "";
}

// A login's or logout's body as it comes, up to LoginForm::kMostBytes.
struct LoginBody {
  std::string text;
};

// The path and query as the gate sees them: the path, and the query's
// parameters encoded again.
std::string TargetOf(const HttpRequest& request) {
  std::string target = request.path;
  char joint = '?';
  for (const auto& [name, value] : request.query) {
    target += joint + UrlParameter(name) + "=" + UrlParameter(value);
    joint = '&';
  }
  return target;
}

// Whether a Content-Length announces more than `most` bytes (the library
// has refused one that is not a number).
bool LongerThan(const std::string& length, std::size_t most) {
  std::size_t n = 0;
  for (const char c : length) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > most) return true;
  }
  return false;
}

void Completed(void*, MHD_Connection*, void** context, enum MHD_RequestTerminationCode) {
  delete static_cast<LoginBody*>(*context);
  *context = nullptr;
}

}  // namespace

struct HttpServer::Dispatch {
  // What the gate is asked about this request; `body` null when it has
  // none to look at.
  static std::optional<HttpResponse> AskGate(HttpServer& server, MHD_Connection* connection, HttpRequest& request,
                                             const LoginBody* body, bool tooLong) {
    const std::string target = TargetOf(request);
    const std::string authorization = Header(connection, "Authorization"), cookie = Header(connection, "Cookie"),
                      origin = Header(connection, "Origin"), host = Header(connection, "Host"),
                      accept = Header(connection, "Accept"), type = Header(connection, "Content-Type");
    const LoginGate::Asked asked{.method = request.method,
                                 .path = request.path,
                                 .target = target,
                                 .authorization = authorization,
                                 .cookie = cookie,
                                 .origin = origin,
                                 .host = host,
                                 .accept = accept,
                                 .contentType = type,
                                 .body = body != nullptr ? std::string_view(body->text) : std::string_view(),
                                 .bodyTooLong = tooLong};
    return server.gate_->Answer(asked, LoginGate::Clock::now(), &request.session);
  }

  static enum MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* upload, std::size_t* uploadSize, void** context) {
    HttpServer& server = *static_cast<HttpServer*>(cls);
    const std::string_view verb = method;
    HttpRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectParameter, &request.query);

    // A login or logout: its body is taken in, then the gate answers it.
    // One that announced too long a body was answered 413 at once; one sent
    // in chunks that grows too long has its connection closed (no answer
    // may be given while a body comes).
    if (auto* body = static_cast<LoginBody*>(*context)) {
      if (*uploadSize != 0) {
        if (body->text.size() + *uploadSize > LoginForm::kMostBytes) return MHD_NO;
        body->text.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
      }
      return Send(connection, *AskGate(server, connection, request, body, false));
    }
    const int headers = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    if (server.gate_ && LoginGate::Answers(verb, request.path)) {
      if (headers < 0 || static_cast<std::size_t>(headers) > server.limits_.headers)
        return Send(connection, HttpResponse::Text(431, "too many request headers"));
      if (LongerThan(Header(connection, "Content-Length"), LoginForm::kMostBytes)) {
        *uploadSize = 0;
        return Send(connection, *AskGate(server, connection, request, nullptr, true));
      }
      *context = new LoginBody;
      return MHD_YES;
    }
    // Who asks comes first: without the token or a session nothing else is
    // said.
    if (server.gate_) {
      if (std::optional<HttpResponse> answer = AskGate(server, connection, request, nullptr, false)) {
        *uploadSize = 0;
        return Send(connection, std::move(*answer));
      }
    } else if (const std::string host = Header(connection, "Host"); !host.empty() && !NamesThisMachine(host)) {
      *uploadSize = 0;
      return Send(connection, HttpResponse::Text(421, "this server answers only to this machine's own names"));
    }
    if (*uploadSize != 0 || !Header(connection, "Content-Length").empty() ||
        !Header(connection, "Transfer-Encoding").empty()) {
      *uploadSize = 0;
      return Send(connection, HttpResponse::Text(413, "this server takes no request body"));
    }
    if (verb != "GET" && verb != "HEAD") {
      HttpResponse refused = HttpResponse::Text(405, "this server only reads: GET and HEAD");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return Send(connection, std::move(refused));
    }
    if (headers < 0 || static_cast<std::size_t>(headers) > server.limits_.headers)
      return Send(connection, HttpResponse::Text(431, "too many request headers"));
    try {
      return Send(connection, server.handler_(request), &server);
    } catch (const std::exception& e) {
      return Send(connection, HttpResponse::Text(500, std::string("the server failed: ") + e.what()));
    }
  }
};

Result<std::unique_ptr<HttpServer>> HttpServer::Start(const ListenAddress& address, std::optional<AccessToken> token,
                                                      Handler handler, Limits limits) {
  const std::string where = address.host + ":" + std::to_string(address.port);
  if (!address.loopback && !token)
    return Failure{"listening on " + where +
                   " lets other machines connect: give a token file (--http-token-file), or listen on 127.0.0.1"};
  std::unique_ptr<HttpServer> server(new HttpServer());
  if (token) server->gate_.emplace(std::move(*token));
  server->handler_ = std::move(handler);
  server->limits_ = limits;

  const int family = address.socketAddress.ss_family;
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Failure{"cannot listen on " + where + ": " + std::strerror(errno)};
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address.socketAddress), address.socketAddressSize) != 0 ||
      listen(fd, 64) != 0) {
    const int why = errno;
    close(fd);
    return Failure{"cannot listen on " + where + ": " + std::strerror(why)};
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  server->port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
  if (family == AF_INET6) flags |= MHD_USE_IPv6;
  server->daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Dispatch::Answer, server.get(), MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.perClient,
      MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.requestBytes,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_END);
  if (server->daemon_ == nullptr) {
    close(fd);
    return Failure{"cannot start the web server on " + where};
  }
  return server;
}

void HttpServer::Remember(const std::shared_ptr<LiveStream>& stream) {
  std::lock_guard<std::mutex> lock(liveMutex_);
  live_.insert(stream);
}

void HttpServer::Forget(const std::shared_ptr<LiveStream>& stream) {
  std::lock_guard<std::mutex> lock(liveMutex_);
  live_.erase(stream);
}

HttpServer::~HttpServer() {
  if (daemon_ == nullptr) return;
  // The library must not be stopped with a connection suspended: every live
  // stream is ended and woken first, and ends at its next turn.
  std::set<std::shared_ptr<LiveStream>> streams;
  {
    std::lock_guard<std::mutex> lock(liveMutex_);
    streams = live_;
  }
  for (const auto& stream : streams) {
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->ended = true;
    if (stream->parked) {
      stream->parked = false;
      MHD_resume_connection(stream->connection);
    }
  }
  MHD_stop_daemon(daemon_);
}

}  // namespace web
