/*
 * Shows a line at once and counts its repeats until another line or Flush ends the run: A, A, A, B
 * comes out as "A", "A (2 more times)", "B".
 */
#include "cli/terminal/RepeatedLines.h"

namespace cli {

bool RepeatedLines::Show(const std::string& line) {
  if (any_ && line == last_) {
    ++repeats_;
    return false;
  }
  // The count of the old run must be shown before the new line, while last_ still holds the old
  // text.
  Flush();
  show_(line);
  last_ = line;
  any_ = true;
  return true;
}

void RepeatedLines::Flush() {
  if (repeats_ > 0) {
    show_(last_ + " (" + std::to_string(repeats_) + (repeats_ == 1 ? " more time)" : " more times)"));
  }
  repeats_ = 0;
  any_ = false;
  last_.clear();
}

}  // namespace cli
