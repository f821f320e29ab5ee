// A bar chart of records per hour or per day as SVG, drawn on the server
// (the page needs no script and no charting code from anywhere): one bar
// per period, oldest on the left, stacked by reader (the readers with the
// most records in the chart each in a colour of their own, named in the
// legend, the rest together as "other readers"); each bar and each part
// has its period, reader and count as its title, and every few periods are
// labelled below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct ChartBar {
  std::string period;  // the full period, as its title says it: 2025-06-02T08
  std::string label;   // below the bar, when shown: 08
  std::int64_t count = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> readers;  // reader ID, records; they add up to count
};

// `labelEvery`: label every n-th bar, counted from the right (the newest).
std::string ActivityChart(const std::string& caption, const std::vector<ChartBar>& bars, std::size_t labelEvery);

}  // namespace web
