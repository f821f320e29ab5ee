// The small JSON file in which `orvik watch` keeps every port's state and
// last result for other programs (a dashboard, a monitoring check). It is
// rewritten whole: a new file beside it, synced, then renamed over the old
// one, so a reader of the file sees the old state or the new, never a part.
#pragma once

#include <string>

#include "platform/base/Result.h"

namespace cli {

class StatusFile {
 public:
  explicit StatusFile(std::string path) : path_(std::move(path)) {}

  // Replaces the file's content with `text`. Fails, saying why, when the
  // new file cannot be written, synced or renamed (the old one stays).
  Result<void> Replace(const std::string& text) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace cli
