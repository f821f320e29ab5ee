// The small JSON file in which `orvik watch` keeps every port's state and
// last result for other programs (a dashboard, a monitoring check). It is
// rewritten whole: a new file beside it, synced, then renamed over the old
// one, so a reader of the file sees the old state or the new, never a part.
//
// The folder may be shared with other users (/run, /tmp): the new file is
// made only where nothing stands yet (O_CREAT | O_EXCL, so a link planted
// at its name is never followed), under a name nobody can foresee, and the
// rename replaces whatever stands at the status file's own name, a link
// included, without following it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/base/Result.h"

namespace cli {

class StatusFile {
 public:
  // What follows the status file's name in the name of a new file: by
  // default ".tmp." and random characters. A test gives its own.
  using TempSuffix = std::function<std::string()>;
  static std::string RandomSuffix();

  explicit StatusFile(std::string path, TempSuffix suffix = RandomSuffix)
      : path_(std::move(path)), suffix_(std::move(suffix)) {}

  // Replaces the file's content with `text`. Fails, saying why, when the
  // new file cannot be written, synced or renamed (the old one stays).
  Result<void> Replace(const std::string& text) const;

  const std::string& Path() const { return path_; }

 private:
  // The new file's descriptor and name, made at a name nothing held.
  Result<std::pair<int, std::string>> CreateBeside() const;

  std::string path_;
  TempSuffix suffix_;
};

}  // namespace cli
