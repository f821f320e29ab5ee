// Where the web server listens: "[ADDR:]PORT", where ADDR is an IPv4
// address, an IPv6 address in brackets ("[::1]:8080") or "localhost", and
// PORT 0 to 65535 (0: any free port). Without ADDR it is 127.0.0.1, so a
// server is reachable from this machine only unless an address is given.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/base/Result.h"

namespace web {

struct ListenAddress {
  std::string host;  // as written in a URL: 127.0.0.1, [::1]
  std::uint16_t port = 0;
  bool loopback = false;  // 127.0.0.0/8 or ::1: only this machine can connect
  sockaddr_storage socketAddress{};
  socklen_t socketAddressSize = 0;

  // A failure says what is wrong with the text.
  static Result<ListenAddress> Parse(const std::string& text);
  // "http://127.0.0.1:8080/"
  std::string Url() const;
};

}  // namespace web
