/*
 * Builds newline-separated assignments and hands them to systemd through one helper, which does
 * nothing in a build without libsystemd. The last status, flattened to one line, is kept to drop
 * repeats and to word the stopping message.
 */
#include "cli/watch/ServiceNotifier.h"

#include <map>

#ifdef ORVIK_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace cli {

namespace {

// One line: systemd shows the status as it is.
std::string OneLine(std::string text) {
  // A line break would end the STATUS assignment, and the rest would be read as another one.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

void Tell([[maybe_unused]] const std::string& state) {
#ifdef ORVIK_HAVE_SYSTEMD
  // The 0 keeps NOTIFY_SOCKET in the environment, so later calls still reach systemd.
  sd_notify(0, state.c_str());
#endif
}

}  // namespace

bool ServiceNotifier::Available() {
#ifdef ORVIK_HAVE_SYSTEMD
  return true;
#else
  return false;
#endif
}

void ServiceNotifier::Ready(const std::string& status) {
  ready_ = true;
  last_ = OneLine(status);
  Tell("READY=1\nSTATUS=" + last_);
}

void ServiceNotifier::Status(const std::string& status) {
  const std::string line = OneLine(status);
  if (line == last_) return;
  last_ = line;
  // Before it is ready the line goes out with READY.
  if (ready_) Tell("STATUS=" + line);
}

void ServiceNotifier::Stopping() { Tell("STOPPING=1\nSTATUS=" + OneLine("stopping: " + last_)); }

void ServiceNotifier::Ping() { Tell("WATCHDOG=1"); }

std::uint64_t ServiceNotifier::WatchdogMicros() {
#ifdef ORVIK_HAVE_SYSTEMD
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0) return usec;
#endif
  return 0;
}

std::string ServiceNotifier::PortsLine(const std::vector<std::string>& states) {
  // Sorted by state name, so the same counts give the same line whatever the port order, and
  // Status can drop it: empty, downloading, empty gives "3 ports: 1 downloading, 2 empty".
  std::map<std::string, int> counts;
  for (const std::string& state : states) ++counts[state];
  std::string line = std::to_string(states.size()) + (states.size() == 1 ? " port:" : " ports:");
  const char* comma = " ";
  for (const auto& [state, n] : counts) {
    line += comma + std::to_string(n) + " " + state;
    comma = ", ";
  }
  return line;
}

}  // namespace cli
