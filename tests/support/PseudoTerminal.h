// A pseudo-terminal for the tests: the test holds the master side, and the
// terminal side's path is what a program or the code under test opens, as it
// would a serial device or the user's terminal. The master is closed when the
// object goes. Header only, so the benchmarks use it too.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class PseudoTerminal {
 public:
  // `masterFlags` adds to O_RDWR | O_NOCTTY | O_CLOEXEC, e.g. O_NONBLOCK so
  // that Received() returns what there is without waiting.
  explicit PseudoTerminal(int masterFlags = 0) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | masterFlags);
    if (master_ < 0) return;
    char name[128];
    if (grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname_r(master_, name, sizeof name) == 0) path_ = name;
  }
  ~PseudoTerminal() { Close(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Empty when no pseudo-terminal could be made.
  const std::string& Path() const { return path_; }
  int Master() const { return master_; }

  // Opens the terminal side (not as the controlling terminal); -1 on failure.
  // The caller closes it.
  int OpenTerminal() const { return path_.empty() ? -1 : open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

  // Everything written to the terminal side so far (a non-blocking master).
  std::string Received() {
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

  // Closes the master: the terminal side sees a hang-up.
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};
