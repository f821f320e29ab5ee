// A download's sink that is opened only when the first row comes: a
// download tried again after a failure leaves no row in the store when the
// reader delivers nothing, so a reader that keeps failing does not fill
// the downloads table with empty attempts.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Result.h"
#include "store/RecordSink.h"

namespace cli {

class DeferredRecords : public store::RecordSink {
 public:
  using Open = std::function<Result<std::unique_ptr<store::RecordSink>>()>;
  explicit DeferredRecords(Open open) : open_(std::move(open)) {}

  // Opens the sink first; a failure to open is the row's failure.
  Result<void> Write(const store::InputRow& row) override;
  // Nothing to record when no row came.
  Result<void> Finish(const store::DownloadEnd& end) override;
  store::Tally Counts() const override;
  // Before the first row nothing was delivered, and none of it is waited for.
  std::optional<std::size_t> DurableRecords() const override;
  std::optional<std::string> Refusal() const override;
  void OnDurable(std::function<void()> changed) override;

  bool Opened() const { return sink_ != nullptr; }

 private:
  Open open_;
  std::unique_ptr<store::RecordSink> sink_;
  std::function<void()> changed_;
};

}  // namespace cli
