/*
 * Opens a loopback connection for each request, sends the text and reads until the server closes
 * or the time is up; then the bytes are split into status, headers and body. Get and Post build
 * the request text and pass it on, Get through Exchange, which adds the blank line, and Post
 * straight to ExchangeRaw because its body follows that line. Both ask for Connection: close,
 * since the reading has no other sign of the end than the closing: Content-Length is not looked
 * at. Connect and ClosedByServer serve tests that hold a connection themselves.
 */
#include "tests/web/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace webtest {

namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values, so a char of 128 and above has to pass as unsigned.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Dechunk(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t eol = body.find("\r\n", at);
    if (eol == std::string::npos) break;
    // strtoul stops at the first character that is no hex digit, so a chunk extension after the
    // size does no harm. In "5\r\nhello\r\n0\r\n\r\n" the size is 5 and the next chunk starts at 1
    // + 2 + 5 + 2 = 10, where the size 0 ends the loop.
    const std::size_t size = std::strtoul(body.substr(at, eol - at).c_str(), nullptr, 16);
    if (size == 0) break;
    out += body.substr(eol + 2, size);
    at = eol + 2 + size + 2;
  }
  return out;
}

}  // namespace

// The caller owns the descriptor returned and has to close it.
int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ClosedByServer(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // At least 1 ms, because the deadline may pass after the loop's test and a negative timeout
    // would make poll wait without end.
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Data still arriving is read and dropped; end of file and an error such as a reset both count
    // as closed. The descriptor itself stays open for the caller to close.
    if (n <= 0) return true;
  }
  return false;
}

HttpAnswer Exchange(std::uint16_t port, const std::string& request, int timeoutMs) {
  return ExchangeRaw(port, request + "\r\n\r\n", timeoutMs);
}

HttpAnswer ExchangeRaw(std::uint16_t port, const std::string& text, int timeoutMs) {
  HttpAnswer answer;
  const int fd = Connect(port);
  if (fd < 0) return answer;
  // MSG_NOSIGNAL turns a connection the peer has closed into a failed send instead of a SIGPIPE
  // that would end the test program.
  if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    close(fd);
    return answer;
  }
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[16384];
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // Running out of time is no failure by itself: what has come so far is still parsed below, and
    // status stays 0 if the headers are not complete.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return answer;
  answer.status = std::atoi(raw.c_str() + 9);
  std::size_t line = raw.find("\r\n") + 2;
  // end is where the CRLF of the last header starts, so every line up to there has its eol. With
  // no headers at all, line is already end + 2 and the loop is skipped.
  while (line < end) {
    const std::size_t eol = raw.find("\r\n", line);
    const std::string header = raw.substr(line, eol - line);
    const std::size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::size_t v = colon + 1;
      while (v < header.size() && header[v] == ' ') ++v;
      // Names are stored in lower case for Header to find; a name that comes twice keeps its last
      // value.
      answer.headers[Lower(header.substr(0, colon))] = header.substr(v);
    }
    line = eol + 2;
  }
  answer.body = raw.substr(end + 4);
  if (Lower(answer.Header("transfer-encoding")) == "chunked") answer.body = Dechunk(answer.body);
  return answer;
}

HttpAnswer Get(std::uint16_t port, const std::string& target, const std::vector<std::string>& headers) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close";
  for (const std::string& h : headers) request += "\r\n" + h;
  return Exchange(port, request);
}

HttpAnswer Post(std::uint16_t port, const std::string& target, const std::string& contentType,
                const std::string& body, const std::vector<std::string>& headers) {
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Type: " + contentType +
                        "\r\nContent-Length: " + std::to_string(body.size());
  for (const std::string& h : headers) request += "\r\n" + h;
  return ExchangeRaw(port, request + "\r\n\r\n" + body);
}

}  // namespace webtest
