/*
 * Turns rows into CSV or JSON lines and writes them straight to a file descriptor, with no buffer
 * of its own. Both factories return a writer only once a needed CSV header is out. Each Write then
 * formats one row, loops until all its bytes are taken, and syncs when the target is a regular
 * file.
 */
#include "cli/RecordWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace cli {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  // Each inner quote is doubled: a"b becomes "a""b".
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
  // The ordered type keeps the keys as inserted; plain json would sort them.
  nlohmann::ordered_json j;
  j["type"] = row.type;
  j["date"] = row.date;
  j["time"] = row.time;
  j["record"] = row.record;
  // Record characters are 7-bit; should anything else arrive it is
  // replaced rather than refused.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

RecordWriter::RecordWriter(int fd, bool ownsFd, RecordFormat format, std::string name)
    : fd_(fd), ownsFd_(ownsFd), format_(format), name_(std::move(name)) {
  struct stat st {};
  // fsync fails on a pipe or a terminal, so only a regular file is marked for syncing.
  durable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  terminal_ = isatty(fd_) != 0;
}

RecordWriter::~RecordWriter() {
  if (ownsFd_) close(fd_);
}

std::unique_ptr<RecordWriter> RecordWriter::ToStandardOutput(RecordFormat format, std::string& error) {
  std::unique_ptr<RecordWriter> w(new RecordWriter(STDOUT_FILENO, false, format, "standard output"));
  if (format == RecordFormat::Csv && !w->WriteAll(CsvHeader())) {
    error = w->Error();
    return nullptr;
  }
  return w;
}

std::unique_ptr<RecordWriter> RecordWriter::AppendToFile(const std::string& path, RecordFormat format,
                                                         std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path + " for appending: " + std::strerror(errno);
    return nullptr;
  }
  // From here the writer owns the descriptor, so the early returns below close it.
  std::unique_ptr<RecordWriter> w(new RecordWriter(fd, true, format, path));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = "cannot read the size of " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (format == RecordFormat::Csv && st.st_size == 0) {
    if (!w->WriteAll(CsvHeader()) || (w->durable_ && fsync(fd) != 0)) {
      // An empty Error() means the header was written and fsync failed, so errno holds the reason.
      error = w->Error().empty() ? "cannot write " + path + ": " + std::strerror(errno) : w->Error();
      return nullptr;
    }
  }
  return w;
}

bool RecordWriter::WriteAll(const std::string& text) {
  std::size_t done = 0;
  // write may take only part of the text: with 10 of 30 bytes taken, the next call starts at byte
  // 10. An interrupted call is repeated.
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    error_ = "cannot write to " + name_ + ": " + (n < 0 ? std::strerror(errno) : "nothing was written");
    return false;
  }
  return true;
}

bool RecordWriter::Write(const RecordRow& row) {
  if (!WriteAll(format_ == RecordFormat::Csv ? CsvLine(row) : JsonLine(row))) return false;
  if (durable_) {
    int result;
    do {
      result = fsync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      error_ = "cannot flush " + name_ + " to disk: " + std::strerror(errno);
      return false;
    }
  }
  // Reached only after the sync, so a row that failed to flush is not counted, though its bytes
  // may be in the file.
  ++rows_;
  return true;
}

}  // namespace cli
