#include "cli/watch/StatusFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

// Names already taken (by a planted link, or a leftover) are passed over;
// this many in a row is no accident.
constexpr int kNameTries = 16;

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

std::string StatusFile::RandomSuffix() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".tmp.";
  for (const unsigned char b : bytes) {
    suffix += kDigits[b >> 4];
    suffix += kDigits[b & 0xF];
  }
  return suffix;
}

Result<std::pair<int, std::string>> StatusFile::CreateBeside() const {
  std::string temp;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    temp = path_ + suffix_();
    // O_EXCL: never a file that is there, nor through a link that is.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair<int, std::string>{fd, temp};
    if (errno != EEXIST) return Why("cannot create " + temp);
  }
  return Failure{"cannot create a new file beside " + path_ + ": " + std::to_string(kNameTries) +
                 " names in a row were taken, the last " + temp};
}

Result<void> StatusFile::Replace(const std::string& text) const {
  // The new file lies in the same directory, so the rename cannot cross
  // file systems.
  Result<std::pair<int, std::string>> created = CreateBeside();
  if (!created) return Failure{created.Error()};
  const auto [fd, temp] = *created;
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
