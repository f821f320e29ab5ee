/*
 * Lays out empty bars for the local-time periods up to now, asks the store once for the counts
 * over that span, and adds them to the bars. Bars and counts meet by the formatted period text, so
 * the formats here must give the same text as the store's periods.
 */
#include "web/ActivityPeriods.h"

#include <map>
#include <string>

namespace web {

namespace {

std::string LocalText(std::time_t at, const char* format) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// `count` periods of `seconds` up to and including the one holding `now`;
// a period that local time passes twice (the clock put back) is one bar.
Result<std::vector<ChartBar>> Periods(StationQueries& queries, std::time_t now, int count, std::time_t seconds,
                                      const char* periodFormat, const char* labelFormat) {
  std::vector<ChartBar> bars;
  // Counts down so that the oldest bar comes first: with count 24 the first step lies 23 hours
  // back, and i = 0 is now. A count below 1 would leave no bar for front() below.
  for (int i = count - 1; i >= 0; --i) {
    const std::time_t at = now - static_cast<std::time_t>(i) * seconds;
    std::string period = LocalText(at, periodFormat);
    if (!bars.empty() && bars.back().period == period) continue;
    bars.push_back({std::move(period), LocalText(at, labelFormat), 0, {}});
  }
  const std::string end = LocalText(now + seconds, periodFormat);
  auto counts = queries.RecordsPer(bars.front().period.size(), bars.front().period, end);
  if (!counts) return Failure{counts.Error()};
  std::map<std::string, ChartBar*> byPeriod;
  // These pointers stay valid because bars does not grow any more.
  for (ChartBar& b : bars) byPeriod[b.period] = &b;
  for (const PeriodCount& c : *counts) {
    const auto it = byPeriod.find(c.period);
    if (it == byPeriod.end()) continue;
    it->second->count += c.records;
    it->second->readers.emplace_back(c.reader, c.records);
  }
  return bars;
}

}  // namespace

Result<std::vector<ChartBar>> RecordsPerHour(StationQueries& queries, std::time_t now) {
  return Periods(queries, now, 24, 3600, "%Y-%m-%dT%H", "%H");
}

Result<std::vector<ChartBar>> RecordsPerDay(StationQueries& queries, std::time_t now) {
  return Periods(queries, now, 30, 86400, "%Y-%m-%d", "%m-%d");
}

}  // namespace web
