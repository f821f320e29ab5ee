// orvik ports: the serial devices present, one a line, for --device; with
// --format json, one JSON object a line for each device.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/ports/DeviceHolders.h"
#include "cli/ports/SerialPortScan.h"
#include "cli/Subcommand.h"

namespace {

// Writes each device as one object on its own line, so a reader can take the output line by line.
void PrintJson(const std::vector<cli::SerialDevice>& devices) {
  for (const cli::SerialDevice& d : devices) {
    if (!d.linkTarget.empty()) continue;  // a stable name: listed with its device
    nlohmann::json object{{"path", d.path},           {"description", d.description},
                          {"by_id", d.byId},          {"by_path", d.byPath},
                          {"accessible", d.accessible}, {"held_by", d.heldBy}};
    // The driver key is present even when unknown, as null; "usb" below is left out entirely for a
    // device without a vendor ID.
    object["driver"] = d.driver.empty() ? nlohmann::json() : nlohmann::json(d.driver);
    if (!d.usbVendor.empty())
      object["usb"] = {{"vendor", d.usbVendor},
                       {"product", d.usbProduct},
                       {"serial", d.usbSerial.empty() ? nlohmann::json() : nlohmann::json(d.usbSerial)}};
    // Indent -1 keeps the object on one line. The replace handler turns bytes that are not valid
    // UTF-8, which a device's own strings may hold, into U+FFFD; the default handler would throw.
    std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
}

// Scans once and prints in the chosen form. Finding no device is not an error: the status is 0
// either way.
int RunPorts(const std::string& format) {
  const auto devices = cli::ScanSerialPorts();
  // Handled before the empty case, so JSON output for no devices is simply empty, without the
  // hint.
  if (format == "json") {
    PrintJson(devices);
    return 0;
  }
  if (devices.empty()) {
    std::fprintf(stderr, "orvik ports: no serial devices found (a USB adapter shows up as /dev/ttyUSB0 once it is "
                         "plugged in)\n");
    return 0;
  }
  bool someLocked = false;
  for (const cli::SerialDevice& d : devices) {
    std::string line = d.path;
    if (!d.linkTarget.empty()) line += " -> " + d.linkTarget;
    // A locked device reads "/dev/ttyUSB0  (description; no access for this user)".
    line += "  (" + d.description + (d.accessible ? "" : "; no access for this user") +
            (d.heldBy.empty() ? "" : "; in use by " + cli::JoinedHolders(d.heldBy)) + ")";
    std::printf("%s\n", line.c_str());
    someLocked = someLocked || !d.accessible;
  }
  // Said once after the list, and on standard error, so standard output holds only devices.
  if (someLocked)
    std::fprintf(stderr, "orvik ports: to use a device without access, add yourself to its group "
                         "(usually: sudo usermod -aG dialout $USER, then log in again)\n");
  return 0;
}

const bool kRegistered = cli::RegisterSubcommand(
    {"ports", "List the serial devices present, for --device", [](CLI::App& app) -> cli::Subcommand::Runner {
       // Shared with the returned runner, because parsing writes the string after this function
       // has returned.
       auto format = std::make_shared<std::string>("text");
       app.add_option("--format", *format,
                      "text (default: one device or stable name a line) or json (one object a line for each "
                      "device: path, stable names, driver, USB IDs and serial, the processes holding it)")
           ->check(CLI::IsMember({"text", "json"}));
       return [format] { return RunPorts(*format); };
     }});

}  // namespace
