// The serial devices present on this machine, for `orvik ports`:
// built-in ports (/dev/ttyS*) that exist as hardware, USB serial adapters
// (/dev/ttyUSB*, /dev/ttyACM*) and the stable names udev gives them
// (/dev/serial/by-id/*). The kernel makes a /dev/ttySn for every port the
// driver could have, so a ttyS counts only when its UART type is known.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SerialDevice {
  std::string path;         // e.g. /dev/ttyUSB0
  std::string description;  // what it is, e.g. "USB serial adapter: FT232R USB UART"
  std::string linkTarget;   // for a by-id name: the device it points at
  bool accessible = true;   // this user may open it for reading and writing
};

// devRoot and sysRoot stand for /dev and /sys (a test passes a tree of its
// own). Paths in the result are under devRoot; in name order per kind.
std::vector<SerialDevice> ScanSerialPorts(const std::string& devRoot = "/dev", const std::string& sysRoot = "/sys");

}  // namespace cli
