/*
 * Fans each download out to the database and the port's file through one SinkSet, which Begin
 * builds, Write feeds and End finishes and drops. A non-null sinks_ marks a download as begun.
 * Begin fills a local set and moves it into sinks_ only once every sink has opened, so a failure
 * installs nothing half-made.
 */
#include "cli/PortRecords.h"

#include <unistd.h>

#include "store/FileRecordSink.h"

namespace cli {

bool PortRecords::Begin(const DownloadStart& start, std::string& error) {
  auto sinks = std::make_unique<store::SinkSet>();
  if (database_ != nullptr) {
    char host[256] = {};
    // The zeroed buffer and the size less one keep the name terminated even when cut; a failure
    // records an empty host.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    Result<std::unique_ptr<store::RecordSink>> sink = database_->StartDownload({start.readerId, start.device, host});
    if (!sink) {
      error = sink.Error();
      return false;
    }
    sinks->Add(std::move(*sink));
  }
  if (!file_.empty()) {
    // Opened for each download, so a file moved away meanwhile (log
    // rotation) is made again.
    std::unique_ptr<store::RecordWriter> writer = store::RecordWriter::AppendToFile(file_, format_, error);
    if (!writer) {
      // The database's download row is ended at once: nothing was read.
      sinks->Finish(store::DownloadEnd{store::Outcome::Stopped, 0, false});
      return false;
    }
    sinks->Add(std::make_unique<store::FileRecordSink>(std::move(writer)));
  }
  sinks_ = std::move(sinks);
  return true;
}

bool PortRecords::Write(const store::InputRow& row, std::string& error) {
  if (!sinks_) {
    error = "no download was begun";
    return false;
  }
  if (sinks_->Write(row)) return true;
  error = sinks_->Error();
  return false;
}

bool PortRecords::End(const store::DownloadEnd& end, store::Tally& tally, std::string& error) {
  // Ending without a Begin succeeds and leaves `tally` as the caller set it.
  if (!sinks_) return true;
  const bool ok = sinks_->Finish(end);
  if (!ok) error = sinks_->Error();
  tally = sinks_->Counts();
  // Dropped even when Finish failed, so a later Write is refused until the next Begin.
  sinks_.reset();
  return ok;
}

std::string PortRecords::FileNameFor(const std::string& device, store::RecordFormat format) {
  // Without a '/' find_last_of gives npos, and npos + 1 is 0: the whole name is kept.
  std::string name = device.substr(device.find_last_of('/') + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  // A path ending in '/' leaves nothing, and "." and ".." name directories.
  if (name.empty() || name == "." || name == "..") name = "port";
  return name + (format == store::RecordFormat::Json ? ".jsonl" : ".csv");
}

}  // namespace cli
