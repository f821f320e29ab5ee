// The watch's status file kept up to date: every new status replaces the
// file whole (StatusFile); a file that cannot be replaced is logged once,
// and once more when it can be again, however many statuses come between.
#pragma once

#include <string>

#include "cli/watch/StatusFile.h"
#include "cli/watch/WatchLog.h"

namespace cli {

class StatusWriter {
 public:
  StatusWriter(std::string path, const WatchLog& log) : file_(std::move(path)), log_(log) {}

  // Whether the file holds `json` now.
  bool Write(const std::string& json);

 private:
  StatusFile file_;
  const WatchLog& log_;
  bool failed_ = false;
};

}  // namespace cli
