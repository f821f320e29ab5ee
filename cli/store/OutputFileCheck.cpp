/*
 * Looks at the start of an existing output file and refuses it when its rows are in the other
 * format. Only a recognised mismatch is a failure; a file that cannot be opened or read, or holds
 * nothing but blanks so far, passes.
 */
#include "cli/store/OutputFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace cli {

Result<void> CheckOutputFormat(const std::string& path, store::RecordFormat format) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};  // missing (created later) or unreadable (opening it for appending says why)
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a pipe or device holds no rows to keep
    close(fd);
    return {};
  }
  char head[64];
  ssize_t n;
  do {
    // One read of up to 64 bytes is enough, as only the first row's beginning is compared.
    n = read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return {};
  std::string_view text(head, static_cast<std::size_t>(n));
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // Leading blanks and empty lines do not hide the format. At least one character is left, which
  // front() below needs.
  text.remove_prefix(first);
  const bool holdsCsv = text.starts_with("type,date,time,record");
  const bool holdsJson = text.front() == '{';
  if (format == store::RecordFormat::Csv && holdsJson)
    return Failure{path + " holds JSON lines; refusing to append CSV rows to it (add --format json, or choose another "
                          "file)"};
  if (format == store::RecordFormat::Json && holdsCsv)
    return Failure{path + " holds CSV rows; refusing to append JSON lines to it (leave out --format json, or choose "
                          "another file)"};
  return {};
}

}  // namespace cli
