// The control library's own version, as its About box states it
// ("Version 1.1"), read from the library's About dialog resource.
#pragma once

#include <string>

namespace cli {

// "1.1", or "" when the library cannot be loaded or says no version.
std::string ControlVersion(const std::string& library);

}  // namespace cli
