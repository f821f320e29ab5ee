// Where the records of an exchange go: one row for every ComInput, written
// the moment it arrives. CSV (RFC 4180: a header line, CR LF line ends,
// fields with a comma, quote, CR or LF quoted and their quotes doubled) or
// JSON lines. A regular file is flushed to disk (fsync) after every row, so
// a row that was reported written survives the machine going down before
// the reader is reset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cli {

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
  // Rows to standard output (the CSV header first).
  static std::unique_ptr<RecordWriter> ToStandardOutput(RecordFormat format, std::string& error);
  // Rows appended to the file, created when missing; the CSV header only
  // when the file is empty. nullptr, with `error`, when it cannot be opened.
  static std::unique_ptr<RecordWriter> AppendToFile(const std::string& path, RecordFormat format,
                                                    std::string& error);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes the row whole and, for a regular file, syncs it to disk. False,
  // with Error(), when either fails.
  bool Write(const RecordRow& row);
  const std::string& Error() const { return error_; }
  std::size_t RowsWritten() const { return rows_; }
  bool IsTerminal() const { return terminal_; }

 private:
  RecordWriter(int fd, bool ownsFd, RecordFormat format, std::string name);
  bool WriteAll(const std::string& text);

  int fd_;
  bool ownsFd_;
  RecordFormat format_;
  std::string name_;
  bool durable_ = false;  // a regular file: fsync after every row
  bool terminal_ = false;
  std::size_t rows_ = 0;
  std::string error_;
};

}  // namespace cli
