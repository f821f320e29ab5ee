// The store's totals in the Prometheus text exposition format (version
// 0.0.4): each family with its HELP and TYPE lines, label values escaped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/PortState.h"
#include "web/StoreTotals.h"

namespace web {

constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StoreTotals& totals);

// orvik_port_state{device,state}: 1 for each port's state, 0 for every
// other of `stateNames`, so a port's series are all there from the start;
// a port of a group also has the label group.
std::string PortStateMetrics(const std::vector<PortState>& ports,
                             const std::vector<std::string>& stateNames);

}  // namespace web
