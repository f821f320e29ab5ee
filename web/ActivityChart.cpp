#include "web/ActivityChart.h"

#include <algorithm>
#include <cstdio>

#include "web/HtmlText.h"

namespace web {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 180;
constexpr int kLeft = 40;    // room for the scale
constexpr int kBottom = 24;  // room for the labels
constexpr int kTop = 10;
constexpr int kRight = 20;  // room for the newest bar's label

}  // namespace

std::string ActivityChart(const std::string& caption, const std::vector<ChartBar>& bars, std::size_t labelEvery) {
  std::int64_t highest = 1;
  std::int64_t total = 0;
  for (const ChartBar& b : bars) {
    highest = std::max(highest, b.count);
    total += b.count;
  }
  const int plotHeight = kHeight - kBottom - kTop;
  const double slot = bars.empty() ? 0.0 : static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(bars.size());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
                    HtmlText(caption + ": " + std::to_string(total) + " records") + "\">";
  svg += "<title>" + HtmlText(caption) + "</title>";
  const int baseline = kHeight - kBottom;
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(baseline) + "\" x2=\"" +
         std::to_string(kWidth) + "\" y2=\"" + std::to_string(baseline) + "\" stroke=\"#888\"/>";
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(kTop + 10) +
         "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(highest) + "</text>";
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(baseline) +
         "\" text-anchor=\"end\" font-size=\"11\">0</text>";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ChartBar& b = bars[i];
    const int h = static_cast<int>(static_cast<double>(b.count) * plotHeight / static_cast<double>(highest) + 0.5);
    const double x = kLeft + slot * static_cast<double>(i);
    char geometry[160];
    std::snprintf(geometry, sizeof geometry, "x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\"", x + slot * 0.1,
                  baseline - h, slot * 0.8, h);
    svg += "<rect class=\"bar\" ";
    svg += geometry;
    svg += " fill=\"#3b6ea5\"><title>" + HtmlText(b.period) + ": " + std::to_string(b.count) + "</title></rect>";
    if (labelEvery > 0 && (bars.size() - 1 - i) % labelEvery == 0) {
      char at[64];
      std::snprintf(at, sizeof at, "x=\"%.1f\" y=\"%d\"", x + slot / 2, kHeight - 8);
      svg += "<text ";
      svg += at;
      svg += " text-anchor=\"middle\" font-size=\"11\">" + HtmlText(b.label) + "</text>";
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace web
