#include "store/RecordWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>


namespace store {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvHeader() { return "type,date,time,record\r\n"; }

std::string CsvLine(const RecordRow& row) {
  return std::to_string(row.type) + "," + CsvField(row.date) + "," + CsvField(row.time) + "," +
         CsvField(row.record) + "\r\n";
}

std::string JsonLine(const RecordRow& row) {
  nlohmann::ordered_json j;
  j["type"] = row.type;
  j["date"] = row.date;
  j["time"] = row.time;
  j["record"] = row.record;
  // Record characters are 7-bit; should anything else arrive it is
  // replaced rather than refused.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

ssize_t SystemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemFsync(int fd) { return ::fsync(fd); }

std::string Reason(int error) { return std::strerror(error); }

// A file-size limit raises SIGXFSZ, which would end the program in the
// middle of a row; ignored, the write fails with EFBIG and is handled as
// any failed write.
void TreatFileSizeLimitAsWriteFailure() { signal(SIGXFSZ, SIG_IGN); }

// The last byte of the file, read through a descriptor of its own (the
// writer's is write-only); nothing when the file cannot be read.
std::optional<char> LastByte(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char last = 0;
  const ssize_t n = pread(fd, &last, 1, size - 1);
  close(fd);
  if (n != 1) return std::nullopt;
  return last;
}

// The folder's own entry for a new file reaches the disk only when the
// folder is synced. A folder that cannot be synced at all (some file
// systems refuse) is taken as it is.
Result<void> SyncFolderOf(const std::string& path, const RecordWriter::FileCalls& calls) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure{"cannot open the folder " + folder + " to sync it: " + Reason(errno)};
  int result;
  do {
    result = calls.fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int why = errno;
  close(fd);
  if (result != 0 && why != EINVAL && why != EROFS)
    return Failure{"cannot sync the folder " + folder + " to disk: " + Reason(why)};
  return {};
}

}  // namespace

RecordWriter::FileCalls RecordWriter::FileCalls::System() { return {&SystemWrite, &SystemFsync}; }

RecordWriter::RecordWriter(int fd, bool ownsFd, RecordFormat format, std::string name, FileCalls calls)
    : fd_(fd), ownsFd_(ownsFd), calls_(calls), format_(format), name_(std::move(name)) {
  struct stat st {};
  durable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  terminal_ = isatty(fd_) != 0;
}

RecordWriter::~RecordWriter() {
  if (ownsFd_) close(fd_);
}

Result<std::unique_ptr<RecordWriter>> RecordWriter::ToStandardOutput(RecordFormat format, TerminalFilter onTerminal) {
  TreatFileSizeLimitAsWriteFailure();
  std::unique_ptr<RecordWriter> w(
      new RecordWriter(STDOUT_FILENO, false, format, "standard output", FileCalls::System()));
  w->onTerminal_ = onTerminal;
  if (format == RecordFormat::Csv) {
    if (Result<void> header = w->WriteWhole(CsvHeader()); !header) return Failure{header.Error()};
  }
  return w;
}

Result<std::unique_ptr<RecordWriter>> RecordWriter::AppendToFile(const std::string& path, RecordFormat format,
                                                                 FileCalls calls) {
  TreatFileSizeLimitAsWriteFailure();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    // The rows are the reader's records: the owner's only, whatever the
    // umask. A file that is there keeps the mode its owner gave it.
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    created = fd >= 0;
    // Another program made it in between: append to theirs.
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return Failure{"cannot open " + path + " for appending: " + Reason(errno)};
  std::unique_ptr<RecordWriter> w(new RecordWriter(fd, true, format, path, calls));
  struct stat st {};
  if (fstat(fd, &st) != 0) return Failure{"cannot read the size of " + path + ": " + Reason(errno)};
  // A last row without its line end (a write cut short by a crash, or an
  // edit) would run into the first new row.
  if (w->durable_ && st.st_size > 0) {
    const std::optional<char> last = LastByte(path, st.st_size);
    if (last && *last != '\n')
      return Failure{path + " does not end with a line end: its last row is incomplete and the next row would run "
                            "into it; end that line or remove it, then download again"};
  }
  if (format == RecordFormat::Csv && st.st_size == 0) {
    if (Result<void> header = w->WriteWhole(CsvHeader()); !header) return Failure{header.Error()};
  }
  if (created) {
    if (Result<void> synced = SyncFolderOf(path, calls); !synced) return Failure{synced.Error()};
  }
  return w;
}

Result<void> RecordWriter::WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls_.write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return Failure{"cannot write to " + name_ + ": " + (n < 0 ? Reason(errno) : "nothing was written")};
  }
  return {};
}

Result<void> RecordWriter::Sync() {
  if (!durable_) return {};
  int result;
  do {
    result = calls_.fsync(fd_);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Failure{"cannot flush " + name_ + " to disk: " + Reason(errno)};
  return {};
}

Result<void> RecordWriter::WriteWhole(const std::string& text) {
  struct stat st {};
  const bool sized = durable_ && fstat(fd_, &st) == 0;
  Result<void> written = WriteAll(text);
  if (written) written = Sync();
  if (written) return {};
  // Cut the part that did get written, so the file ends with the last
  // complete row; a row not known to be on disk is taken back whole too.
  if (sized) {
    if (ftruncate(fd_, st.st_size) != 0 || calls_.fsync(fd_) != 0)
      return Failure{written.Error() + "; the part of the row already written could not be removed again: " +
                     Reason(errno)};
  }
  return written;
}

Result<void> RecordWriter::Write(const RecordRow& row) {
  const std::string line = format_ == RecordFormat::Csv ? CsvLine(row) : JsonLine(row);
  // A record's control characters would be commands to a terminal.
  const bool filtered = terminal_ && onTerminal_ != nullptr;
  if (Result<void> written = WriteWhole(filtered ? onTerminal_(line) : line); !written) return written;
  ++rows_;
  return {};
}

}  // namespace store
