// The periods of the station's charts, in this machine's local time (the
// time a download sets its reader's clock to, so the time of its records):
// the last 24 hours, the current one included, and the last 30 days, today
// included, each with the store's count of records stamped in it, in all
// and per reader.
#pragma once

#include <ctime>
#include <vector>

#include "platform/base/Result.h"
#include "web/ActivityChart.h"
#include "web/StationQueries.h"

namespace web {

Result<std::vector<ChartBar>> RecordsPerHour(StationQueries& queries, std::time_t now);
Result<std::vector<ChartBar>> RecordsPerDay(StationQueries& queries, std::time_t now);

}  // namespace web
