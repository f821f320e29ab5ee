// How many records one reader has stamped in one period (an hour or a day).
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct PeriodCount {
  std::string period;  // the timestamps' common beginning: 2025-06-02T08, 2025-06-02
  std::int64_t reader = 0;
  std::int64_t records = 0;
};

}  // namespace web
