// The machine a download is made on, as the downloads table records it.
#pragma once

#include <string>

namespace cli {

// This machine's host name; empty when it has none.
std::string StationName();

}  // namespace cli
