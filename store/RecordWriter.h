// Where the records of an exchange go: one row for every ComInput, written
// the moment it arrives. CSV (RFC 4180: a header line, CR LF line ends,
// fields with a comma, quote, CR or LF quoted and their quotes doubled) or
// JSON lines. A regular file is flushed to disk (fsync) after every row, so
// a row that was reported written survives the machine going down before
// the reader is reset.
//
// A regular file holds whole rows only: a row that cannot be written or
// synced whole (a full disk, a file-size limit) is cut off again, back to
// the end of the last complete row, so the next download appends cleanly.
// A file-size limit is a write failure like any other (SIGXFSZ is ignored
// once a file is opened). A file that does not end with a line end is
// refused rather than appended to, and a newly created file's folder is
// synced too, so that the file itself survives a crash. Rows written to a
// terminal go through the line filter the program gives (it shows control
// characters escaped); files and pipes get the exact bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace store {

enum class RecordFormat { Csv, Json };

// One ComInput: type 0 is the reader's clock, 1 a record.
struct RecordRow {
  std::int16_t type = 0;
  std::string date;
  std::string time;
  std::string record;
};

std::string CsvField(std::string_view text);
// "type,date,time,record" and CR LF.
std::string CsvHeader();
std::string CsvLine(const RecordRow& row);
// {"type":1,"date":...,"time":...,"record":...} and LF.
std::string JsonLine(const RecordRow& row);

class RecordWriter {
 public:
  // The system calls the writer makes on its file; tests put in their own to
  // make a write fall short or a sync fail.
  struct FileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    static FileCalls System();
  };

  // What a line becomes when it is written to a terminal.
  using TerminalFilter = std::string (*)(std::string_view line);

  // Rows to standard output (the CSV header first); on a terminal each row
  // goes through the filter first.
  static Result<std::unique_ptr<RecordWriter>> ToStandardOutput(RecordFormat format, TerminalFilter onTerminal);
  // Rows appended to the file, created when missing (readable and writable
  // by its owner only, whatever the umask); the CSV header only
  // when the file is empty. A failure when it cannot be opened or is
  // refused.
  static Result<std::unique_ptr<RecordWriter>> AppendToFile(const std::string& path, RecordFormat format,
                                                            FileCalls calls = FileCalls::System());
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes the row whole and, for a regular file, syncs it to disk. A
  // failure when either fails; a regular file then ends where it ended
  // before the row.
  Result<void> Write(const RecordRow& row);
  std::size_t RowsWritten() const { return rows_; }
  bool IsTerminal() const { return terminal_; }

 private:
  RecordWriter(int fd, bool ownsFd, RecordFormat format, std::string name, FileCalls calls);
  Result<void> WriteAll(const std::string& text);
  Result<void> Sync();
  // Writes the text and syncs it, or leaves a regular file as it was.
  Result<void> WriteWhole(const std::string& text);

  int fd_;
  bool ownsFd_;
  FileCalls calls_;
  RecordFormat format_;
  std::string name_;
  bool durable_ = false;  // a regular file: fsync after every row
  bool terminal_ = false;
  TerminalFilter onTerminal_ = nullptr;
  std::size_t rows_ = 0;
};

}  // namespace store
