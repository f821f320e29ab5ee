// The store's totals in the Prometheus text exposition format (version
// 0.0.4): each family with its HELP and TYPE lines, label values escaped.
#pragma once

#include <string>

#include "web/StoreTotals.h"

namespace web {

constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StoreTotals& totals);

}  // namespace web
