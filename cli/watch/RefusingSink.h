// The sink of an exchange that must deliver no rows (the probe of a docked
// reader): every row is refused, which stops the exchange before the
// reader is reset, and there is nothing to finish.
#pragma once

#include <string>
#include <utility>

#include "store/RecordSink.h"

namespace cli {

class RefusingSink : public store::RecordSink {
 public:
  explicit RefusingSink(std::string why) : why_(std::move(why)) {}
  Result<void> Write(const store::InputRow&) override { return Failure{why_}; }
  Result<void> Finish(const store::DownloadEnd&) override { return {}; }

 private:
  std::string why_;
};

}  // namespace cli
