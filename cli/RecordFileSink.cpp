/*
 * Appends each download's rows through a RecordWriter that lives from Begin to End, so Write fails
 * outside that span. The count restarts at every Begin.
 */
#include "cli/RecordFileSink.h"

namespace cli {

bool RecordFileSink::Begin(const DownloadStart&, std::string& error) {
  records_ = 0;
  // Opened for each download, so a file moved away meanwhile (log rotation)
  // is created again.
  writer_ = RecordWriter::AppendToFile(path_, format_, error);
  return writer_ != nullptr;
}

bool RecordFileSink::Write(const RecordRow& row, std::string& error) {
  if (!writer_) {
    error = "no download was begun";
    return false;
  }
  if (!writer_->Write(row)) {
    error = writer_->Error();
    return false;
  }
  // Clock rows (type 0) are written but not counted: one clock row and two records count 2.
  if (row.type != 0) ++records_;
  return true;
}

DownloadCounts RecordFileSink::End(const DownloadEnd&) {
  writer_.reset();
  return {records_, 0};
}

std::string RecordFileSink::FileNameFor(const std::string& device, RecordFormat format) {
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  std::string name = device.substr(device.find_last_of('/') + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "port";
  return name + (format == RecordFormat::Json ? ".jsonl" : ".csv");
}

}  // namespace cli
