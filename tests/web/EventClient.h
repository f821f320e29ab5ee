// A client of a server-sent event stream for the web tests: the request on
// a connection of its own, then one event at a time as it comes, every
// wait bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace webtest {

struct ServerEvent {
  std::string name;  // "" for a comment (a heartbeat)
  std::string id;
  std::string data;  // the data lines, joined by LF
};

class EventClient {
 public:
  // GETs `target` on 127.0.0.1:port; `extraHeaders` each "Name: value\r\n".
  EventClient(std::uint16_t port, const std::string& target, const std::string& extraHeaders = "");
  ~EventClient();
  EventClient(const EventClient&) = delete;
  EventClient& operator=(const EventClient&) = delete;

  // The answer's status line and headers, once read; status 0 when none
  // came within the time.
  int Status(int timeoutMs = 5000);
  // The next event or comment; nothing when none came within the time or
  // the stream ended (then Ended()).
  std::optional<ServerEvent> Next(int timeoutMs = 5000);
  bool Ended() const { return ended_; }
  void Close();

 private:
  // Reads until `pending_` holds `marker`; false at the time's end or EOF.
  bool ReadUntil(const std::string& marker, int timeoutMs);
  // The body's bytes taken out of the chunks read so far.
  void Unchunk();

  int fd_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string raw_;      // as read, still chunked
  std::string pending_;  // the body's text not yet made events
  bool headersRead_ = false;
};

}  // namespace webtest
