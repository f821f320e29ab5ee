// A /metrics text as Prometheus's own text-format parser reads it
// (python3-prometheus-client's text_string_to_metric_families), so a test
// checks what a scraper would see, not what our writer meant to write.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Result.h"

namespace webtest {

// Why the parser cannot be run here, or nothing when it can.
std::optional<std::string> MetricsParserMissing();

// Every sample by its name and its labels in name order, "name|label=value|...",
// to its value: {"orvik_downloads_total|result=complete": 3.0, ...}; a
// failure when the parser refuses the text.
Result<nlohmann::json> MetricSamples(const std::string& text);

}  // namespace webtest
