/*
 * Builds the chart as one SVG string: it totals the records per reader, gives each reader a colour
 * by rank, then writes the legend, the axis and one group per bar. The colour map made from the
 * totals also sets the stacking order, so a reader has the same colour in each bar. Heights are
 * scaled to the highest bar count.
 */
#include "web/ActivityChart.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "web/HtmlText.h"

namespace web {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 200;
constexpr int kLeft = 40;    // room for the scale
constexpr int kBottom = 24;  // room for the labels
constexpr int kTop = 30;     // room for the legend
constexpr int kRight = 20;   // room for the newest bar's label

// The readers' colours, the reader with the most records first; the rest
// share the last.
constexpr const char* kColours[] = {"#3b6ea5", "#e08a2c", "#4f9d5b", "#b04a78", "#7a64b8", "#9aa3ad"};
// The last entry is kept for the shared colour, so six colours give 5 here.
constexpr std::size_t kOwnColours = sizeof kColours / sizeof kColours[0] - 1;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string ActivityChart(const std::string& caption, const std::vector<ChartBar>& bars, std::size_t labelEvery) {
  // Starts at 1, so a chart without records does not divide by zero when heights are scaled.
  std::int64_t highest = 1;
  std::int64_t total = 0;
  std::map<std::int64_t, std::int64_t> byReader;
  for (const ChartBar& b : bars) {
    highest = std::max(highest, b.count);
    total += b.count;
    for (const auto& [reader, n] : b.readers) byReader[reader] += n;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranked(byReader.begin(), byReader.end());
  // The map hands the readers over by ascending ID and the sort is stable, so equal totals rank by
  // ID and the same data gets the same colours each time.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::map<std::int64_t, std::size_t> colour;
  for (std::size_t i = 0; i < ranked.size(); ++i) colour[ranked[i].first] = std::min(i, kOwnColours);

  const int plotHeight = kHeight - kBottom - kTop;
  const int baseline = kHeight - kBottom;
  // With 24 bars a slot is 660 / 24 = 27.5 units wide; the bar fills 0.8 of it, 22 units, with a
  // gap of 0.1 on either side.
  const double slot = bars.empty() ? 0.0 : static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(bars.size());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
                    HtmlText(caption + ": " + std::to_string(total) + " records") + "\">";
  svg += "<title>" + HtmlText(caption) + "</title>";

  // The legend: a swatch and a name for each colour in use.
  double x = kLeft;
  for (std::size_t i = 0; i < ranked.size() && i <= kOwnColours; ++i) {
    // With exactly six readers the last colour belongs to a single reader, who is named; from
    // seven on it stands for several.
    const bool others = i == kOwnColours && ranked.size() > kOwnColours + 1;
    const std::string name = others ? "other readers" : "reader " + std::to_string(ranked[i].first);
    svg += "<rect class=\"swatch\" x=\"" + Number(x) + "\" y=\"6\" width=\"10\" height=\"10\" fill=\"" + kColours[i] +
           "\"/><text class=\"legend\" x=\"" + Number(x + 14) + "\" y=\"15\" font-size=\"11\">" + HtmlText(name) +
           "</text>";
    // The width of the drawn text is not known here, so 6.5 units a character are assumed: "reader
    // 7" has 8 characters and moves x by 24 + 52 = 76.
    x += 24 + 6.5 * static_cast<double>(name.size());
  }

  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(baseline) + "\" x2=\"" +
         std::to_string(kWidth - kRight) + "\" y2=\"" + std::to_string(baseline) + "\" stroke=\"#888\"/>";
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(kTop + 10) +
         "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(highest) + "</text>";
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(baseline) +
         "\" text-anchor=\"end\" font-size=\"11\">0</text>";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ChartBar& b = bars[i];
    const double left = kLeft + slot * static_cast<double>(i);
    svg += "<g class=\"bar\"><title>" + HtmlText(b.period) + ": " + std::to_string(b.count) + "</title>";
    // Stacked from the baseline up, in the legend's order; each part's top
    // is where the records so far reach, so the parts add up to the bar.
    std::vector<std::pair<std::int64_t, std::int64_t>> parts = b.readers;
    // Parts that share the last colour compare equal and keep their order from b.readers.
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const auto& p, const auto& q) { return colour[p.first] < colour[q.first]; });
    std::int64_t below = 0;
    for (const auto& [reader, n] : parts) {
      // Rounds the running total, not each part's height, so neighbouring parts share an edge
      // without gap or overlap. With highest 10, plotHeight 146 and baseline 176, parts of 3 and 7
      // have their tops at 132 and 30, so heights of 44 and 102.
      const auto top = [&](std::int64_t records) {
        return baseline - static_cast<int>(static_cast<double>(records) * plotHeight / static_cast<double>(highest) + 0.5);
      };
      const int y = top(below + n);
      const int h = top(below) - y;
      below += n;
      svg += "<rect class=\"part\" x=\"" + Number(left + slot * 0.1) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             Number(slot * 0.8) + "\" height=\"" + std::to_string(h) + "\" fill=\"" + kColours[colour[reader]] +
             "\"><title>" + HtmlText(b.period) + ", reader " + std::to_string(reader) + ": " + std::to_string(n) +
             "</title></rect>";
    }
    svg += "</g>";
    // With 24 bars and labelEvery 3, bars 23, 20, 17 and so on are labelled. Zero turns labels
    // off, and testing it first keeps it out of the modulo.
    if (labelEvery > 0 && (bars.size() - 1 - i) % labelEvery == 0) {
      svg += "<text x=\"" + Number(left + slot / 2) + "\" y=\"" + std::to_string(kHeight - 8) +
             "\" text-anchor=\"middle\" font-size=\"11\">" + HtmlText(b.label) + "</text>";
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace web
