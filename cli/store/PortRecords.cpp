/*
 * Builds the set of sinks that one download writes to, and derives a port's file name from its
 * device. Open starts the download in the database first and then opens the row file, so a failure
 * of the second step has to end what the first began.
 */
#include "cli/store/PortRecords.h"

#include "cli/store/StationName.h"
#include "store/FileRecordSink.h"
#include "store/SinkSet.h"

namespace cli {

Result<std::unique_ptr<store::RecordSink>> PortRecords::Open(store::DownloadStart start,
                                                             store::StoreWorker::Commits commits) const {
  if (start.station.empty()) start.station = StationName();
  auto sinks = std::make_unique<store::SinkSet>();
  if (database_ != nullptr) {
    Result<std::unique_ptr<store::RecordSink>> sink = database_->StartDownload(start, commits);
    if (!sink) return Failure{sink.Error()};
    // Added before the file's sink, which gives the database each row first.
    sinks->Add(std::move(*sink));
  }
  if (!file_.empty()) {
    // Opened for each download, so a file moved away meanwhile (log
    // rotation) is made again.
    Result<std::unique_ptr<store::RecordWriter>> writer = store::RecordWriter::AppendToFile(file_, format_);
    // The caller gets the file's error; the result of Finish is dropped so that it cannot replace
    // it.
    if (!writer) {
      // The database's download row is ended at once: nothing was read.
      static_cast<void>(sinks->Finish(store::DownloadEnd{store::Outcome::Stopped, 0, false}));
      return Failure{writer.Error()};
    }
    sinks->Add(std::make_unique<store::FileRecordSink>(std::move(*writer)));
  }
  return std::unique_ptr<store::RecordSink>(std::move(sinks));
}

std::string PortRecords::FileNameFor(const std::string& device, store::RecordFormat format) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  // "/dev/ttyS0" becomes "ttyS0", and with CSV "ttyS0.csv".
  std::string name = device.substr(device.find_last_of('/') + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  // A device ending in a slash leaves an empty name, and the dots would name directories.
  if (name.empty() || name == "." || name == "..") name = "port";
  return name + (format == store::RecordFormat::Json ? ".jsonl" : ".csv");
}

}  // namespace cli
