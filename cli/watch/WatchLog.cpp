/*
 * Composes every log line in Line and sends it out through Port; Program takes the same path with
 * an empty device. The choice between priority prefix and local time is made once, when the log is
 * constructed.
 */
#include "cli/watch/WatchLog.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/terminal/TerminalText.h"

namespace cli {

WatchLog WatchLog::ForStandardError() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  return WatchLog(stream != nullptr && *stream != '\0', STDERR_FILENO);
}

std::string WatchLog::Plain(std::string_view text) { return EscapeControlCharacters(text); }

std::string WatchLog::Line(Priority priority, std::string_view device, std::string_view text) const {
  std::string line;
  if (journal_) {
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  } else {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    line = stamp;
  }
  line += "orvik watch: ";
  // An empty device leaves out both the name and its colon.
  if (!device.empty()) line += Plain(device) + ": ";
  line += Plain(text);
  return line;
}

void WatchLog::Port(Priority priority, std::string_view device, std::string_view text) const {
  // The LF is added after Line has escaped the text; added before, it would come out as a visible
  // \n.
  const std::string line = Line(priority, device, text) + "\n";
  // One write a line, so lines of a journal stream never interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    // An error ends the attempt: the rest of the line is dropped and the caller is not told.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void WatchLog::Program(Priority priority, std::string_view text) const { Port(priority, {}, text); }

}  // namespace cli
