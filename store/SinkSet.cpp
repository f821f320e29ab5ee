#include "store/SinkSet.h"

namespace store {

bool SinkSet::Write(const InputRow& row) {
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    if (!sink->Write(row)) {
      error_ = sink->Error();
      return false;
    }
  }
  return true;
}

bool SinkSet::Finish(const DownloadEnd& end) {
  bool ok = true;
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    if (!sink->Finish(end) && ok) {
      error_ = sink->Error();
      ok = false;
    }
  }
  return ok;
}

Tally SinkSet::Counts() const {
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    const Tally t = sink->Counts();
    if (t.download != 0) return t;
  }
  return {};
}

}  // namespace store
