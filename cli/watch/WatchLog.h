// The log of `orvik watch`: one line on standard error for every event of
// a port, named by the port's device as the user gave it. Under systemd
// (JOURNAL_STREAM set) a line starts with its syslog priority, "<6>", which
// journald takes as the line's level; elsewhere with the local time. No
// progress bars and no control characters, whatever a device name holds.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class WatchLog {
 public:
  enum Priority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

  // journal: the priority prefix instead of the time.
  explicit WatchLog(bool journal, int fd = 2) : journal_(journal), fd_(fd) {}
  // As the environment says (JOURNAL_STREAM).
  static WatchLog ForStandardError();

  void Port(Priority priority, std::string_view device, std::string_view text) const;
  void Program(Priority priority, std::string_view text) const;

  // The text with every control character (and DEL) escaped as the
  // terminal's rows show them (\t, \r, \n, \xHH), so that it stays one line.
  static std::string Plain(std::string_view text);
  // The whole line, without its LF.
  std::string Line(Priority priority, std::string_view device, std::string_view text) const;

 private:
  bool journal_;
  int fd_;
};

}  // namespace cli
