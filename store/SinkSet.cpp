#include "store/SinkSet.h"

namespace store {

Result<void> SinkSet::Write(const InputRow& row) {
  for (const std::unique_ptr<RecordSink>& sink : sinks_)
    if (Result<void> taken = sink->Write(row); !taken) return taken;
  return {};
}

Result<void> SinkSet::Finish(const DownloadEnd& end) {
  Result<void> first;
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    Result<void> finished = sink->Finish(end);
    if (!finished && first) first = std::move(finished);
  }
  return first;
}

Tally SinkSet::Counts() const {
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    const Tally t = sink->Counts();
    if (t.download != 0) return t;
  }
  return {};
}

}  // namespace store
