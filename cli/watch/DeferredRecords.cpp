/*
 * Passes calls through to sink_ once Write has opened it; until then the other methods answer from
 * its being null, and OnDurable only keeps its callback.
 */
#include "cli/watch/DeferredRecords.h"

namespace cli {

Result<void> DeferredRecords::Write(const store::InputRow& row) {
  if (sink_ == nullptr) {
    Result<std::unique_ptr<store::RecordSink>> opened = open_();
    // sink_ stays null here, so the next row calls open_ again.
    if (!opened) return Failure{opened.Error()};
    sink_ = std::move(*opened);
    // A callback given before the sink existed is attached ahead of the first row.
    if (changed_) sink_->OnDurable(changed_);
  }
  return sink_->Write(row);
}

Result<void> DeferredRecords::Finish(const store::DownloadEnd& end) {
  if (sink_ == nullptr) return {};
  return sink_->Finish(end);
}

store::Tally DeferredRecords::Counts() const { return sink_ != nullptr ? sink_->Counts() : store::Tally{}; }

std::optional<std::size_t> DeferredRecords::DurableRecords() const {
  if (sink_ == nullptr) return std::size_t{0};
  return sink_->DurableRecords();
}

std::optional<std::string> DeferredRecords::Refusal() const {
  if (sink_ == nullptr) return std::nullopt;
  return sink_->Refusal();
}

void DeferredRecords::OnDurable(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (sink_ != nullptr) sink_->OnDurable(changed_);
}

}  // namespace cli
