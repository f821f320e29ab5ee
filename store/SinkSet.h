// Several sinks as one: a row is taken once every sink took it, in order
// (the database first, then a file), so the exchange goes on only when all
// of them hold it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/RecordSink.h"

namespace store {

class SinkSet : public RecordSink {
 public:
  void Add(std::unique_ptr<RecordSink> sink) { sinks_.push_back(std::move(sink)); }
  bool Empty() const { return sinks_.empty(); }

  bool Write(const InputRow& row) override;
  // Tells every sink, even after one failed.
  bool Finish(const DownloadEnd& end) override;
  const std::string& Error() const override { return error_; }
  // The counts of the first sink that keeps any (the database).
  Tally Counts() const override;

 private:
  std::vector<std::unique_ptr<RecordSink>> sinks_;
  std::string error_;
};

}  // namespace store
