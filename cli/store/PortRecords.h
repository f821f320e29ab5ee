// Where a port's downloads go: the database (shared by every port; each
// download is one row of its downloads table, with the exactly-once rules),
// a row file of the port's own (CSV or JSON lines, named after its
// device), or both; the database takes each row first.
#pragma once

#include <memory>
#include <string>

#include "cli/store/DownloadSink.h"
#include "store/RecordWriter.h"
#include "store/Database.h"
#include "store/SinkSet.h"

namespace cli {

class PortRecords : public DownloadSink {
 public:
  // `database` may be null, `file` empty; not both.
  PortRecords(store::Database* database, std::string file, store::RecordFormat format)
      : database_(database), file_(std::move(file)), format_(format) {}

  Result<void> Begin(const DownloadStart& start) override;
  Result<void> Write(const store::InputRow& row) override;
  Result<void> End(const store::DownloadEnd& end) override;
  store::Tally Counts() const override { return sinks_ ? sinks_->Counts() : ended_; }

  const std::string& File() const { return file_; }

  // The file name for a port: the last part of its device path, with every
  // character outside [A-Za-z0-9._-] made '_' (a by-path name holds ':').
  static std::string FileNameFor(const std::string& device, store::RecordFormat format);

 private:
  store::Database* database_;
  std::string file_;
  store::RecordFormat format_;
  std::unique_ptr<store::SinkSet> sinks_;  // while a download runs
  store::Tally ended_;  // the counts of the download that ended last
};

}  // namespace cli
