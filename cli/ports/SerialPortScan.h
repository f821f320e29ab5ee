// The serial devices present on this machine, for `orvik ports`:
// built-in ports (/dev/ttyS*) that exist as hardware, the board's own UARTs
// (/dev/ttyAMA*), USB serial adapters (/dev/ttyUSB*, /dev/ttyACM*),
// Bluetooth serial links (/dev/rfcomm*) and the stable names udev gives them
// (/dev/serial/by-id/*, /dev/serial/by-path/*). The kernel makes a /dev/ttySn
// for every port the driver could have, so a ttyS counts only when its UART
// type is known.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SerialDevice {
  std::string path;         // e.g. /dev/ttyUSB0
  std::string description;  // what it is, e.g. "USB serial adapter: FT232R USB UART"
  std::string linkTarget;   // for a stable name: the device it points at
  bool accessible = true;   // this user may open it for reading and writing
  // For a device (not a stable name): its stable names, its kernel driver,
  // and for a USB device its vendor and product IDs and serial number, each
  // empty where there is none.
  std::vector<std::string> byId, byPath;
  std::string driver, usbVendor, usbProduct, usbSerial;
  // The processes that have the device open, e.g. "1234 (ModemManager)";
  // only those whose open files this user may read.
  std::vector<std::string> heldBy;
};

// devRoot, sysRoot and procRoot stand for /dev, /sys and /proc (a test
// passes a tree of its own). Paths in the result are under devRoot; in name
// order per kind, the devices first, then the stable names.
std::vector<SerialDevice> ScanSerialPorts(const std::string& devRoot = "/dev", const std::string& sysRoot = "/sys",
                                          const std::string& procRoot = "/proc");

}  // namespace cli
