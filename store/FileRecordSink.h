// A RecordWriter (CSV or JSON lines, to a file or standard output) as a
// record sink: each row is written, and synced for a regular file, before
// Write returns.
#pragma once

#include <memory>

#include "store/RecordWriter.h"
#include "store/RecordSink.h"

namespace store {

class FileRecordSink : public RecordSink {
 public:
  explicit FileRecordSink(std::unique_ptr<RecordWriter> writer) : writer_(std::move(writer)) {}
  Result<void> Write(const InputRow& row) override {
    return writer_->Write(RecordRow{row.type, row.date, row.time, row.record});
  }
  Result<void> Finish(const DownloadEnd&) override { return {}; }
  bool IsTerminal() const { return writer_->IsTerminal(); }

 private:
  std::unique_ptr<RecordWriter> writer_;
};

}  // namespace store
