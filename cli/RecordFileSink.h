// A port's downloads as rows appended to one file of its own (CSV or JSON
// lines, synced at every row by the RecordWriter). A file keeps rows only:
// every record counts as new.
#pragma once

#include <memory>
#include <string>

#include "cli/DownloadSink.h"

namespace cli {

class RecordFileSink : public DownloadSink {
 public:
  RecordFileSink(std::string path, RecordFormat format) : path_(std::move(path)), format_(format) {}

  bool Begin(const DownloadStart& start, std::string& error) override;
  bool Write(const RecordRow& row, std::string& error) override;
  DownloadCounts End(const DownloadEnd& end) override;

  // The file name for a port: the last part of its device path, with every
  // character outside [A-Za-z0-9._-] made '_' (a by-path name holds ':').
  static std::string FileNameFor(const std::string& device, RecordFormat format);

 private:
  std::string path_;
  RecordFormat format_;
  std::unique_ptr<RecordWriter> writer_;
  std::size_t records_ = 0;
};

}  // namespace cli
