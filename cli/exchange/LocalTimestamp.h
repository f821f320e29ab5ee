// The time now as the watch's status and its port records show it.
#pragma once

#include <string>

namespace cli {

// Local time, ISO 8601 with the offset: "2026-12-23T21:40:05+0100".
std::string LocalTimestamp();

}  // namespace cli
