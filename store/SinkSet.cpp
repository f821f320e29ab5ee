/*
 * Passes each call on to the added sinks in the order they were added and folds their answers into
 * one. A row that a later sink refuses stays in the sinks before it, since nothing here takes it
 * back.
 */
#include "store/SinkSet.h"

#include <algorithm>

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
    // Replaced only while it still holds success, so failures after the first are dropped.
    if (!finished && first) first = std::move(finished);
  }
  return first;
}

std::optional<std::size_t> SinkSet::DurableRecords() const {
  // Sinks that answer nothing are skipped: 5, nothing and 3 give 3.
  std::optional<std::size_t> fewest;
  for (const std::unique_ptr<RecordSink>& sink : sinks_)
    if (const std::optional<std::size_t> durable = sink->DurableRecords())
      fewest = fewest ? std::min(*fewest, *durable) : *durable;
  return fewest;
}

std::optional<std::string> SinkSet::Refusal() const {
  for (const std::unique_ptr<RecordSink>& sink : sinks_)
    if (std::optional<std::string> refusal = sink->Refusal()) return refusal;
  return std::nullopt;
}

void SinkSet::OnDurable(std::function<void()> changed) {
  for (const std::unique_ptr<RecordSink>& sink : sinks_) sink->OnDurable(changed);
}

Tally SinkSet::Counts() const {
  for (const std::unique_ptr<RecordSink>& sink : sinks_) {
    const Tally t = sink->Counts();
    if (t.download != 0) return t;
  }
  return {};
}

}  // namespace store
