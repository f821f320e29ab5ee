// What the watch tells systemd when it runs as a Type=notify service: that
// it is ready (every port watched, the web view listening), a one-line status
// of its ports whenever it changes, that it is stopping, and a watchdog ping
// from the event loop at half the unit's WatchdogSec, so a loop that hangs is
// restarted. Outside systemd (no NOTIFY_SOCKET), or in a build without
// libsystemd, every call does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class ServiceNotifier {
 public:
  // Whether this build can tell systemd anything.
  static bool Available();

  void Ready(const std::string& status);
  void Status(const std::string& status);
  void Stopping();
  void Ping();
  // The watchdog's period systemd asks for, in microseconds; 0: none.
  static std::uint64_t WatchdogMicros();
  // The status line of ports in these states (one each, as the status
  // names them): "9 ports: 2 downloading, 7 empty".
  static std::string PortsLine(const std::vector<std::string>& states);

 private:
  bool ready_ = false;
  std::string last_;
};

}  // namespace cli
