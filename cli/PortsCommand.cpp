// orvik ports: the serial devices present, one a line, for --device.
#include <cstdio>

#include "cli/SerialPortScan.h"
#include "cli/Subcommand.h"

namespace {

int RunPorts() {
  const auto devices = cli::ScanSerialPorts();
  if (devices.empty()) {
    std::fprintf(stderr, "orvik ports: no serial devices found (a USB adapter shows up as /dev/ttyUSB0 once it is "
                         "plugged in)\n");
    return 0;
  }
  bool someLocked = false;
  for (const cli::SerialDevice& d : devices) {
    std::string line = d.path;
    if (!d.linkTarget.empty()) line += " -> " + d.linkTarget;
    line += "  (" + d.description + (d.accessible ? "" : "; no access for this user") + ")";
    std::printf("%s\n", line.c_str());
    someLocked = someLocked || !d.accessible;
  }
  if (someLocked)
    std::fprintf(stderr, "orvik ports: to use a device without access, add yourself to its group "
                         "(usually: sudo usermod -aG dialout $USER, then log in again)\n");
  return 0;
}

const bool kRegistered = cli::RegisterSubcommand(
    {"ports", "List the serial devices present, for --device", [](CLI::App&) -> cli::Subcommand::Runner {
       return [] { return RunPorts(); };
     }});

}  // namespace
