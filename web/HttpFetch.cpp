/*
 * Makes one HTTP GET over a plain socket and returns the status, content type and body, or a
 * Failure. HttpFetch parses the URL, connects, sends, reads until the server closes the
 * connection, and only then takes the answer apart. One deadline, fixed before connecting, goes to
 * each poll wait, so the steps share the time. The socket is non-blocking and belongs to HttpFetch
 * once Connect returns it, so each way out after that has to close it.
 */
#include "web/HttpFetch.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  std::string host;  // without brackets
  std::string hostHeader;
  std::string port = "80";
  std::string path = "/";
};

// After the scheme, station:8080/list gives host station, port 8080, path /list and hostHeader
// station:8080. Without a slash or a port the defaults of Target stay.
Result<Target> ParseUrl(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return Failure{"\"" + url + "\" is not an http:// URL"};
  const std::string rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  Target t;
  if (slash != std::string::npos) t.path = rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string::npos)
    return Failure{"\"" + url + "\" names no host (user names are not taken)"};
  std::string port;
  // The address has colons of its own, so the closing bracket marks its end. The host loses the
  // brackets for getaddrinfo, while hostHeader keeps them.
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return Failure{"\"" + url + "\": an IPv6 address without its closing ]"};
    t.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Failure{"\"" + url + "\": only a port may follow the address"};
      port = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    t.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number has to reach the end of the text, so 80x is refused.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return Failure{"\"" + url + "\" has no port 1 to 65535"};
    t.port = port;
  }
  t.hostHeader = authority;
  // Both go into the request as they are, so a CR or LF in them would start a line of its own
  // there.
  for (const char c : t.path + t.hostHeader)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return Failure{"\"" + url + "\" holds a space or control character"};
  return t;
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, since poll takes a negative timeout as no limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false when the time is up.
bool Await(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    // The time left is worked out anew each round, so a signal that interrupts poll does not
    // lengthen the wait. A positive result may also mean an error or hangup, which the caller's
    // next socket call reports.
    const int n = poll(&p, 1, Remaining(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Tries the addresses in the order getaddrinfo gives them and returns the first socket that
// connects; the caller must close it. The message of a failure names the reason of the last
// attempt that got as far as connecting.
Result<int> Connect(const Target& t, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &found); e != 0)
    return Failure{"cannot find " + t.host + ": " + gai_strerror(e)};
  std::string why = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
        (errno == EINPROGRESS && Await(fd, POLLOUT, deadline))) {
      // A writable socket only shows that the connection attempt has ended; SO_ERROR tells whether
      // it succeeded.
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) {
        freeaddrinfo(found);
        return fd;
      }
      why = std::strerror(error);
    } else {
      why = errno == EINPROGRESS ? "no answer in time" : std::strerror(errno);
    }
    close(fd);
  }
  freeaddrinfo(found);
  return Failure{"cannot connect to " + t.hostHeader + ": " + why};
}

// The body of a chunked answer, decoded; nothing when it is malformed.
std::optional<std::string> Unchunk(const std::string& raw) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t line = raw.find("\r\n", at);
    if (line == std::string::npos) return std::nullopt;
    std::size_t size = 0;
    // In "5\r\nhello\r\n0\r\n\r\n" the size 5 is read, at moves to 3, five bytes are copied, and
    // at moves on by 5 + 2 to 10, where size 0 ends the body. Parsing stops at the first character
    // that is not a hex digit, so an extension after the size is ignored.
    const auto [end, error] = std::from_chars(raw.data() + at, raw.data() + line, size, 16);
    if (error != std::errc() || end == raw.data() + at) return std::nullopt;
    at = line + 2;
    if (size == 0) return out;
    if (raw.size() < at + size + 2) return std::nullopt;
    out.append(raw, at, size);
    at += size + 2;
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Result<FetchedPage> HttpFetch(const std::string& url, const std::optional<std::string>& bearerToken,
                              FetchLimits limits) {
  const Result<Target> target = ParseUrl(url);
  if (!target) return Failure{target.Error()};
  const Clock::time_point deadline = Clock::now() + limits.time;
  const Result<int> connected = Connect(*target, deadline);
  if (!connected) return Failure{connected.Error()};
  const int fd = *connected;
  // Connection: close asks the server to hang up after its answer, which is what ends the read
  // loop below.
  std::string request = "GET " + target->path + " HTTP/1.1\r\nHost: " + target->hostHeader +
                        "\r\nAccept: application/json\r\nConnection: close\r\nUser-Agent: orvik\r\n";
  if (bearerToken) request += "Authorization: Bearer " + *bearerToken + "\r\n";
  request += "\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!Await(fd, POLLOUT, deadline)) {
      close(fd);
      return Failure{"no answer from " + target->hostHeader + " in time"};
    }
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return instead of a
    // SIGPIPE. send may take only part of the request, so the loop goes on from sent.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // Read before close, which may change errno.
      const std::string why = std::strerror(errno);
      close(fd);
      return Failure{"cannot send to " + target->hostHeader + ": " + why};
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[16 * 1024];
  while (true) {
    if (!Await(fd, POLLIN, deadline)) {
      close(fd);
      return Failure{"no whole answer from " + target->hostHeader + " within " +
                     std::to_string(limits.time.count()) + " ms"};
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      close(fd);
      return Failure{"cannot read the answer of " + target->hostHeader + ": " + why};
    }
    if (n == 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
    // The limit covers the head and any chunk framing as well as the body. It is checked after
    // each read, so raw exceeds it by at most one buffer.
    if (raw.size() > limits.bytes) {
      close(fd);
      return Failure{"the answer of " + target->hostHeader + " is longer than " + std::to_string(limits.bytes) +
                     " bytes"};
    }
  }
  close(fd);

  const std::size_t headEnd = raw.find("\r\n\r\n");
  FetchedPage page;
  if (headEnd == std::string::npos || raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12)
    return Failure{target->hostHeader + " did not answer in HTTP"};
  // In "HTTP/1.1 200" the status stands at offsets 9 to 11, and the parse must use up all three
  // characters.
  const auto [end, error] = std::from_chars(raw.data() + 9, raw.data() + 12, page.status);
  if (error != std::errc() || end != raw.data() + 12) return Failure{target->hostHeader + " did not answer in HTTP"};
  bool chunked = false;
  std::optional<std::size_t> length;
  // Starts behind the status line. The line end is found each time, because the last header's is
  // the one at headEnd; at then lies beyond headEnd and the loop stops.
  for (std::size_t at = raw.find("\r\n") + 2; at < headEnd;) {
    const std::size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    at = eol + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    // A value of blanks alone gives npos here, and erase then empties it.
    value.erase(0, value.find_first_not_of(" \t"));
    if (name == "content-type") page.contentType = value;
    if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) chunked = true;
    if (name == "content-length") {
      std::size_t n = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc()) length = n;
    }
  }
  std::string body = raw.substr(headEnd + 4);
  // Chunked framing goes before a Content-Length. With a length, missing bytes are a failure and
  // surplus ones are cut off; with neither, the body is all that came before the connection
  // closed.
  if (chunked) {
    std::optional<std::string> decoded = Unchunk(body);
    if (!decoded) return Failure{"the answer of " + target->hostHeader + " ended in the middle"};
    body = std::move(*decoded);
  } else if (length) {
    if (body.size() < *length) return Failure{"the answer of " + target->hostHeader + " ended in the middle"};
    body.resize(*length);
  }
  page.body = std::move(body);
  return page;
}

}  // namespace web
