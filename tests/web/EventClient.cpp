/*
 * Sends one GET on a socket of its own and turns the chunked answer into events. Bytes go from
 * recv into raw_, Unchunk moves whole chunks on into pending_, and Next cuts pending_ at the blank
 * line that ends an event. Until Status has taken the headers off, raw_ holds them and pending_
 * stays empty, so Next calls Status first. A timeout leaves both buffers as they are, and a later
 * call goes on from there; the end of the stream sets ended_.
 */
#include "tests/web/EventClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/web/HttpClient.h"

namespace webtest {

EventClient::EventClient(std::uint16_t port, const std::string& target, const std::string& extraHeaders) {
  fd_ = Connect(port);
  if (fd_ < 0) return;
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAccept: text/event-stream\r\n" + extraHeaders + "\r\n";
  if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) Close();
}

EventClient::~EventClient() { Close(); }

void EventClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void EventClient::Unchunk() {
  while (true) {
    const std::size_t eol = raw_.find("\r\n");
    if (eol == std::string::npos) return;
    const std::size_t size = std::strtoul(raw_.substr(0, eol).c_str(), nullptr, 16);
    if (size == 0 && eol > 0) {
      ended_ = true;
      raw_.clear();
      return;
    }
    // A chunk not yet whole, its closing CRLF included, stays in raw_ for the next read. For
    // "5\r\nhello\r\n" eol is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and then erased.
    if (raw_.size() < eol + 2 + size + 2) return;
    pending_ += raw_.substr(eol + 2, size);
    raw_.erase(0, eol + 2 + size + 2);
  }
}

bool EventClient::ReadUntil(const std::string& marker, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string& where = headersRead_ ? pending_ : raw_;
  while (where.find(marker) == std::string::npos) {
    // Tested after the search, so an event already buffered is still given out once the last chunk
    // has set ended_.
    if (fd_ < 0 || ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[8192];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    if (headersRead_) Unchunk();
  }
  return true;
}

int EventClient::Status(int timeoutMs) {
  if (headersRead_) return status_;
  if (!ReadUntil("\r\n\r\n", timeoutMs)) return 0;
  const std::size_t end = raw_.find("\r\n\r\n");
  // "HTTP/1.1 " takes 9 characters, so the three digits of the status start at offset 9.
  if (raw_.size() > 12) status_ = std::atoi(raw_.substr(9, 3).c_str());
  raw_.erase(0, end + 4);
  headersRead_ = true;
  // Part of the body may have come in the same read as the headers.
  Unchunk();
  return status_;
}

std::optional<ServerEvent> EventClient::Next(int timeoutMs) {
  if (!headersRead_ && Status(timeoutMs) == 0) return std::nullopt;
  if (!ReadUntil("\n\n", timeoutMs)) return std::nullopt;
  const std::size_t end = pending_.find("\n\n");
  // Keeps the first LF of the blank line, so the last line of the block ends in one too and the
  // find below has a match for every line.
  const std::string block = pending_.substr(0, end + 1);
  pending_.erase(0, end + 2);
  ServerEvent e;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t eol = block.find('\n', at);
    const std::string line = block.substr(at, eol - at);
    at = eol + 1;
    if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
    else if (line.rfind("id: ", 0) == 0) e.id = line.substr(4);
    else if (line.rfind("data: ", 0) == 0) e.data += (e.data.empty() ? "" : "\n") + line.substr(6);
  }
  return e;
}

}  // namespace webtest
