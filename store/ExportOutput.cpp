#include "store/ExportOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace store {

namespace {

// Rows are written when this much is gathered.
constexpr std::size_t kBlock = 256 * 1024;

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

int SyncRetrying(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<std::unique_ptr<ExportOutput>> ExportOutput::ToFile(const std::string& path) {
  // A file-size limit is a write failure like any other (EFBIG), not the
  // end of the program with the file beside left behind.
  signal(SIGXFSZ, SIG_IGN);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failure{"cannot write " + path + ": it is a folder"};
  std::string partial = path + ".partial-XXXXXX";
  const int fd = mkostemp(partial.data(), O_CLOEXEC);  // mode 0600: the records are the owner's
  if (fd < 0) return Failure{"cannot write a file beside " + path + ": " + Reason(errno)};
  std::unique_ptr<ExportOutput> out(new ExportOutput(fd, path));
  out->partial_ = std::move(partial);
  out->regular_ = true;
  return out;
}

Result<std::unique_ptr<ExportOutput>> ExportOutput::ToStandardOutput(RecordWriter::TerminalFilter onTerminal) {
  signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<ExportOutput> out(new ExportOutput(STDOUT_FILENO, "standard output"));
  struct stat st {};
  out->regular_ = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (out->regular_) out->startSize_ = st.st_size;
  out->terminal_ = isatty(STDOUT_FILENO) != 0;
  out->onTerminal_ = onTerminal;
  return out;
}

ExportOutput::~ExportOutput() {
  if (!finished_) Abandon();
  if (!partial_.empty()) close(fd_);
}

Result<void> ExportOutput::Write(std::string_view line) {
  if (terminal_ && onTerminal_ != nullptr)
    buffer_ += onTerminal_(line);
  else
    buffer_ += line;
  if (buffer_.size() >= kBlock) return Flush();
  return {};
}

Result<void> ExportOutput::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int why = errno;
    buffer_.erase(0, done);
    return Failure{"cannot write to " + (partial_.empty() ? name_ : partial_) + ": " +
                   (n < 0 ? Reason(why) : "nothing was written")};
  }
  buffer_.clear();
  return {};
}

Result<void> ExportOutput::Finish() {
  if (Result<void> flushed = Flush(); !flushed) return flushed;
  if (regular_ && SyncRetrying(fd_) != 0)
    return Failure{"cannot flush " + (partial_.empty() ? name_ : partial_) + " to disk: " + Reason(errno)};
  if (!partial_.empty()) {
    if (rename(partial_.c_str(), name_.c_str()) != 0)
      return Failure{"cannot put " + partial_ + " in the place of " + name_ + ": " + Reason(errno)};
    partial_.clear();
    finished_ = true;
    close(fd_);
    // The folder's entry for the new name reaches the disk only when the
    // folder is synced; a folder that cannot be synced (some file systems
    // refuse) is taken as it is.
    const std::string folder = FolderOf(name_);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Failure{"cannot open the folder " + folder + " to sync it: " + Reason(errno)};
    const int synced = SyncRetrying(dir);
    const int why = errno;
    close(dir);
    if (synced != 0 && why != EINVAL && why != EROFS)
      return Failure{"cannot sync the folder " + folder + " to disk: " + Reason(why)};
    return {};
  }
  finished_ = true;
  return {};
}

void ExportOutput::Abandon() {
  finished_ = true;
  buffer_.clear();
  if (!partial_.empty()) {
    unlink(partial_.c_str());
    return;
  }
  if (regular_) {
    // Should the file not be cut back, what was written stays; the export
    // has failed all the same, and says so.
    [[maybe_unused]] const int cut = ftruncate(fd_, startSize_);
  }
}

}  // namespace store
