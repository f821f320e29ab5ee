// Message lines as the program shows them, with a run of identical lines
// folded into one: the first is shown at once, the repeats that follow it
// are counted, and one line with the count is shown when the run ends (a
// different line, or Flush at the end of the exchange). A text that warns
// once a character (a long record) thus costs two lines, not thousands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

class RepeatedLines {
 public:
  explicit RepeatedLines(std::function<void(const std::string&)> show) : show_(std::move(show)) {}
  // True when the line was shown, false when it repeats the one before and
  // was counted.
  bool Show(const std::string& line);
  // Shows the count of the repeats of the last line, if any, and forgets it.
  void Flush();

 private:
  std::function<void(const std::string&)> show_;
  std::string last_;
  bool any_ = false;
  std::size_t repeats_ = 0;
};

}  // namespace cli
