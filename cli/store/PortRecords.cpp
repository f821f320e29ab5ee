#include "cli/store/PortRecords.h"

#include <unistd.h>

#include "store/FileRecordSink.h"

namespace cli {

Result<void> PortRecords::Begin(const DownloadStart& start) {
  ended_ = {};
  auto sinks = std::make_unique<store::SinkSet>();
  if (database_ != nullptr) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    Result<std::unique_ptr<store::RecordSink>> sink = database_->StartDownload({start.readerId, start.device, host});
    if (!sink) return Failure{sink.Error()};
    sinks->Add(std::move(*sink));
  }
  if (!file_.empty()) {
    // Opened for each download, so a file moved away meanwhile (log
    // rotation) is made again.
    Result<std::unique_ptr<store::RecordWriter>> writer = store::RecordWriter::AppendToFile(file_, format_);
    if (!writer) {
      // The database's download row is ended at once: nothing was read.
      static_cast<void>(sinks->Finish(store::DownloadEnd{store::Outcome::Stopped, 0, false}));
      return Failure{writer.Error()};
    }
    sinks->Add(std::make_unique<store::FileRecordSink>(std::move(*writer)));
  }
  sinks_ = std::move(sinks);
  return {};
}

Result<void> PortRecords::Write(const store::InputRow& row) {
  if (!sinks_) return Failure{"no download was begun"};
  return sinks_->Write(row);
}

Result<void> PortRecords::End(const store::DownloadEnd& end) {
  if (!sinks_) return {};
  Result<void> ended = sinks_->Finish(end);
  ended_ = sinks_->Counts();
  sinks_.reset();
  return ended;
}

std::string PortRecords::FileNameFor(const std::string& device, store::RecordFormat format) {
  std::string name = device.substr(device.find_last_of('/') + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "port";
  return name + (format == store::RecordFormat::Json ? ".jsonl" : ".csv");
}

}  // namespace cli
