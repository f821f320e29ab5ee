/*
 * Remembers the previous call's outcome in failed_, so for the results good, bad, bad, good only
 * the second and fourth are logged.
 */
#include "cli/watch/StatusWriter.h"

namespace cli {

bool StatusWriter::Write(const std::string& json) {
  const Result<void> replaced = file_.Replace(json);
  if (!replaced) {
    if (!failed_) log_.Program(WatchLog::kError, "cannot update the status file: " + replaced.Error());
    failed_ = true;
    return false;
  }
  if (failed_) log_.Program(WatchLog::kNotice, "the status file is up to date again");
  failed_ = false;
  return true;
}

}  // namespace cli
