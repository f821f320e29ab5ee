#include "cli/watch/StatusFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

Failure Why(const std::string& what) { return Failure{what + ": " + std::strerror(errno)}; }

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<void> StatusFile::Replace(const std::string& text) const {
  // The new file lies in the same directory, so the rename cannot cross
  // file systems.
  const std::string temp = path_ + ".tmp." + std::to_string(getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Why("cannot create " + temp);
  if (!WriteAll(fd, text) || fsync(fd) != 0) {
    Failure failure = Why("cannot write " + temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return failure;
  }
  if (::close(fd) != 0) {
    Failure failure = Why("cannot write " + temp);
    ::unlink(temp.c_str());
    return failure;
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    Failure failure = Why("cannot rename " + temp + " to " + path_);
    ::unlink(temp.c_str());
    return failure;
  }
  // The rename itself is durable once the directory is synced.
  const std::size_t slash = path_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace cli
