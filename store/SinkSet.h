// Several sinks as one: a row is taken once every sink took it, in order
// (the database first, then a file), so the exchange goes on only when all
// of them hold it.
#pragma once

#include <memory>
#include <vector>

#include "store/RecordSink.h"

namespace store {

class SinkSet : public RecordSink {
 public:
  void Add(std::unique_ptr<RecordSink> sink) { sinks_.push_back(std::move(sink)); }
  bool Empty() const { return sinks_.empty(); }

  // The first sink's failure stops the row there.
  Result<void> Write(const InputRow& row) override;
  // Tells every sink, even after one failed; the first failure.
  Result<void> Finish(const DownloadEnd& end) override;
  // The counts of the first sink that keeps any (the database).
  Tally Counts() const override;
  // The fewest durable records of the sinks that take rows before they are
  // durable (the others hold every row they took); the first refusal.
  std::optional<std::size_t> DurableRecords() const override;
  std::optional<std::string> Refusal() const override;
  void OnDurable(std::function<void()> changed) override;

 private:
  std::vector<std::unique_ptr<RecordSink>> sinks_;
};

}  // namespace store
