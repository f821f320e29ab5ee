#include "cli/simulate/SampleRecords.h"

#include <string>

namespace cli {

sim::RecordStore SampleRecords() {
  // Record times lie on 16-second steps after the reader's clock (08:30).
  static constexpr char kSample[] =
      "2025-06-02 08:30:00,4006381333931\n"
      "2025-06-02 08:31:04,9780201633610\n"
      "2025-06-02 08:33:12,0012345678905\n"
      "2025-06-02 08:47:36,ORVIK-0042\n"
      "2025-06-02 09:05:44,AISLE 7, SHELF 3\n"
      "2025-06-02 11:58:00,5901234123457\n"
      "2025-06-02 13:20:40,\"BOX 12\"\n";
  Result<sim::RecordStore> store = sim::RecordStore::Parse(kSample);
  return store ? std::move(*store) : sim::RecordStore{};
}

}  // namespace cli
