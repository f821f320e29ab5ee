// --window: a label on the form under the control that says how many
// records the download has brought so far ("12 records"), as a host
// program's label would, updated by the program as the rows come.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

namespace cli {

class RecordCountLabel {
 public:
  RecordCountLabel() = default;
  ~RecordCountLabel();
  RecordCountLabel(const RecordCountLabel&) = delete;
  RecordCountLabel& operator=(const RecordCountLabel&) = delete;

  // A child window of the form at the place given (pixels in the form's
  // client area), showing 0 records; false when it cannot be made.
  bool Place(HWND form, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height);
  // Shows the count; a count already shown changes nothing.
  void Show(std::size_t records);
  HWND Window() const { return window_; }

 private:
  HWND window_ = 0;
  std::size_t shown_ = static_cast<std::size_t>(-1);
};

}  // namespace cli
