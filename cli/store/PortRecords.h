// Where a port's downloads go: the database (shared by every port; each
// download is one row of its downloads table, with the exactly-once rules),
// a row file of the port's own (CSV or JSON lines, named after its
// device), or both; the database takes each row first.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "store/StoreWorker.h"
#include "store/RecordSink.h"
#include "store/RecordWriter.h"

namespace cli {

class PortRecords {
 public:
  // `database` may be null, `file` empty; not both.
  PortRecords(store::StoreWorker* database, std::string file, store::RecordFormat format)
      : database_(database), file_(std::move(file)), format_(format) {}

  // The sink of one download, begun in the database (the station is this
  // machine's when the start names none); a failure when the download
  // cannot be recorded.
  // `commits`: how the database's sink hands its rows over.
  Result<std::unique_ptr<store::RecordSink>> Open(
      store::DownloadStart start,
      store::StoreWorker::Commits commits = store::StoreWorker::Commits::BeforeWriteReturns) const;

  const std::string& File() const { return file_; }

  // The file name for a port: the last part of its device path, with every
  // character outside [A-Za-z0-9._-] made '_' (a by-path name holds ':').
  static std::string FileNameFor(const std::string& device, store::RecordFormat format);

 private:
  store::StoreWorker* database_;
  std::string file_;
  store::RecordFormat format_;
};

}  // namespace cli
