// Why a serial device path cannot be opened as the reader's port, in words a
// user can act on: it does not exist, it is no terminal, a directory, or
// this user may not open it (and, when the device's group is all that is
// missing, the line that adds the user to it).
#pragma once

#include <optional>
#include <string>

namespace cli {

// Nothing when nothing is wrong with the path that can be seen from here.
std::optional<std::string> DeviceUnavailableReason(const std::string& path);

}  // namespace cli
