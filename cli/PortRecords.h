// Where a port's downloads go: the database (shared by every port; each
// download is one row of its downloads table, with the exactly-once rules),
// a row file of the port's own (CSV or JSON lines, named after its
// device), or both; the database takes each row first.
#pragma once

#include <memory>
#include <string>

#include "cli/DownloadSink.h"
#include "store/RecordWriter.h"
#include "store/Database.h"
#include "store/SinkSet.h"

namespace cli {

class PortRecords : public DownloadSink {
 public:
  // `database` may be null, `file` empty; not both.
  PortRecords(store::Database* database, std::string file, store::RecordFormat format)
      : database_(database), file_(std::move(file)), format_(format) {}

  bool Begin(const DownloadStart& start, std::string& error) override;
  bool Write(const store::InputRow& row, std::string& error) override;
  bool End(const store::DownloadEnd& end, store::Tally& tally, std::string& error) override;

  const std::string& File() const { return file_; }

  // The file name for a port: the last part of its device path, with every
  // character outside [A-Za-z0-9._-] made '_' (a by-path name holds ':').
  static std::string FileNameFor(const std::string& device, store::RecordFormat format);

 private:
  store::Database* database_;
  std::string file_;
  store::RecordFormat format_;
  std::unique_ptr<store::SinkSet> sinks_;
};

}  // namespace cli
