#include "cli/exchange/ProgramFileLineEnds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// A program file holds at most 50 lines of about 520 characters and its
// remarks; looking further would only read a wrong file for long.
constexpr off_t kMostLooked = 16 * 1024 * 1024;

}  // namespace

Result<void> CheckProgramFileLineEnds(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  // Only a regular file is looked at: a device or a pipe is the control's
  // to refuse.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  char buf[65536];
  char before = '\0';
  off_t seen = 0;
  bool lone = false;
  while (!lone && seen < kMostLooked) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !lone; ++i) {
      lone = buf[i] == '\n' && before != '\r';
      before = buf[i];
    }
    seen += n;
  }
  ::close(fd);
  if (!lone) return {};
  return Failure{path +
                 ": its lines end in a lone line feed, which the control reads as part of one long line; convert it "
                 "to CR LF line ends first, e.g. with `sed -i 's/$/\\r/' " + path + "` or `unix2dos " + path + "`"};
}

}  // namespace cli
