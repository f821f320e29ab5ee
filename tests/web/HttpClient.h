// A small HTTP/1.1 client for the web tests: one request on a connection of
// its own to 127.0.0.1, the whole answer read (a chunked body decoded), every
// wait bounded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace webtest {

struct HttpAnswer {
  int status = 0;  // 0: no answer (the connection failed, closed or timed out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

// `request`: the request's text as sent, without its end (the blank line is
// added); "GET /path HTTP/1.1\r\nHost: ...".
HttpAnswer Exchange(std::uint16_t port, const std::string& request, int timeoutMs = 10000);
// `raw` sent as it is (a request with its end and any body).
HttpAnswer ExchangeRaw(std::uint16_t port, const std::string& raw, int timeoutMs = 10000);

// GET `target` with Host 127.0.0.1:port and Connection: close, plus `headers`
// ("Name: value" each).
HttpAnswer Get(std::uint16_t port, const std::string& target, const std::vector<std::string>& headers = {});

// POST `target` with Host 127.0.0.1:port, Connection: close, the body's
// Content-Type and Content-Length, plus `headers`.
HttpAnswer Post(std::uint16_t port, const std::string& target, const std::string& contentType,
                const std::string& body, const std::vector<std::string>& headers = {});

// A connection left open, to count against the server's limits; -1 when it
// could not be made.
int Connect(std::uint16_t port);
// Whether the server closed the connection within timeoutMs.
bool ClosedByServer(int fd, int timeoutMs);

}  // namespace webtest
