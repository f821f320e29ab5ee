#include "web/ListenAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace web {

namespace {

Result<std::uint16_t> ParsePort(const std::string& text, const std::string& whole) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first non-digit, so "80x" fails on stop != end; 70000 fits the
  // unsigned and fails only on the range.
  if (text.empty() || error != std::errc() || stop != end || value > 65535)
    return Failure{"\"" + whole + "\" has no port 0 to 65535 at its end"};
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<ListenAddress> ListenAddress::Parse(const std::string& text) {
  std::string addr = "127.0.0.1";
  std::string port = text;
  bool bracketed = false;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return Failure{"\"" + text + "\" is not [IPV6-ADDRESS]:PORT"};
    // For "[::1]:8080" close is 4: the address is the 3 characters from 1, the port starts at 6.
    addr = text.substr(1, close - 1);
    port = text.substr(close + 2);
    bracketed = true;
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    addr = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The split is at the last colon, so "::1:8080" leaves "::1" here and is refused.
    if (addr.find(':') != std::string::npos)
      return Failure{"\"" + text + "\": write an IPv6 address in brackets, as [::1]:8080"};
  }
  Result<std::uint16_t> number = ParsePort(port, text);
  if (!number) return Failure{number.Error()};
  if (addr == "localhost" && !bracketed) addr = "127.0.0.1";

  ListenAddress out;
  out.port = *number;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (!bracketed && inet_pton(AF_INET, addr.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(out.port);
    std::memcpy(&out.socketAddress, &v4, sizeof v4);
    out.socketAddressSize = sizeof v4;
    out.loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    out.host = addr;
  } else if (bracketed && inet_pton(AF_INET6, addr.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(out.port);
    std::memcpy(&out.socketAddress, &v6, sizeof v6);
    out.socketAddressSize = sizeof v6;
    out.loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    out.host = "[" + addr + "]";
  } else {
    return Failure{"\"" + addr + "\" is not an IP address (give one such as 127.0.0.1, 0.0.0.0 or [::1])"};
  }
  return out;
}

std::string ListenAddress::Url() const { return "http://" + host + ":" + std::to_string(port) + "/"; }

}  // namespace web
