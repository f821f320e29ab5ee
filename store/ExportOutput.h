// Where `orvik export` writes its rows: a file, or standard output. Rows
// are gathered and written in large blocks, and the whole is synced to disk
// once, at the end, not row by row.
//
// A file is written under a name of its own beside it
// (NAME.partial-XXXXXX, readable and writable by its owner only) and takes
// the file's name only when every row is written and synced, replacing what
// was there; an export that fails or is stopped removes it again, so the
// name holds either the old file or the whole export, never part of one.
// Standard output that is a regular file (a shell's `>` or `>>`) is cut
// back to where it was at the start when the export does not finish; a
// pipe or a terminal gets what was written. Rows written to a terminal go
// through the line filter the program gives.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "store/RecordWriter.h"

namespace store {

class ExportOutput {
 public:
  // A failure when no file can be made beside `path` (a missing or
  // read-only folder) or `path` is a folder.
  static Result<std::unique_ptr<ExportOutput>> ToFile(const std::string& path);
  static Result<std::unique_ptr<ExportOutput>> ToStandardOutput(RecordWriter::TerminalFilter onTerminal);
  // Unless finished: the file beside is removed, standard output cut back.
  ~ExportOutput();
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;

  // One whole row with its line end (or a header line).
  Result<void> Write(std::string_view line);
  // Writes what is gathered, syncs it and, for a file, puts it in its
  // place. A failure leaves things as the destructor does.
  Result<void> Finish();
  // Where the rows go, for messages.
  const std::string& Name() const { return name_; }

 private:
  ExportOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Result<void> Flush();
  // Gives up: the file beside removed, or standard output cut back.
  void Abandon();

  int fd_;
  std::string name_;          // the file's name, or "standard output"
  std::string partial_;       // the file beside while it is written; empty for standard output
  bool regular_ = false;      // a regular file: synced at the end, cut back when abandoned
  off_t startSize_ = 0;       // standard output's size at the start
  bool terminal_ = false;
  RecordWriter::TerminalFilter onTerminal_ = nullptr;
  std::string buffer_;
  bool finished_ = false;
};

}  // namespace store
