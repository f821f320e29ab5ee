/*
 * Builds the list of serial devices by matching file names in the device folder and looking each
 * match up in sysfs. ScanSerialPorts works in stages: one entry for each name, then driver and USB
 * IDs, then the holding processes, then the udev names that resolve to the device, which are also
 * appended as entries of their own. The stages depend on their order, because holders are matched
 * to devices by index and stable names are compared with devices only. A sysfs file that cannot be
 * read leaves a field empty or a vaguer description.
 */
#include "cli/ports/SerialPortScan.h"

#include "cli/ports/DeviceHolders.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// Names in dir starting with prefix, in natural order (ttyS2 before ttyS10).
std::vector<std::string> NamesWithPrefix(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The name must be longer than the prefix, so a bare "ttyS" with nothing after it is left out.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  // Shorter names sort first and equal lengths go by text: ttyS2 has 5 characters and ttyS10 has
  // 6, so 2 precedes 10, which plain text order would reverse.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

bool Accessible(const fs::path& device) { return access(device.c_str(), R_OK | W_OK) == 0; }

// The UART type of a built-in port: from sysfs where the kernel has it,
// else from the driver (TIOCGSERIAL). 0 is no hardware; nothing when it
// cannot be told.
std::optional<int> UartType(const fs::path& sysEntry, const fs::path& device) {
  // The sysfs file decides whenever its first line can be read: "4" gives 4, and text that does
  // not begin with a number gives nothing, without asking the driver.
  if (const auto type = FirstLine(sysEntry / "type")) {
    int value = 0;
    const auto [end, error] = std::from_chars(type->data(), type->data() + type->size(), value);
    if (error != std::errc() || end == type->data()) return std::nullopt;
    return value;
  }
  std::error_code ec;
  if (!fs::exists(sysEntry / "device" / "driver", ec)) return 0;
  // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming this process's controlling terminal.
  const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  serial_struct info{};
  const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0;
  close(fd);
  if (!known) return std::nullopt;
  return info.type;
}

const char* UartName(int type) {
  switch (type) {
    case 1: return "8250";
    case 2: return "16450";
    case 3: return "16550";
    case 4: return "16550A";
    case 6: return "16650";
    case 7: return "16650V2";
    case 8: return "16750";
    case 9: return "16850";
    case 10: return "16C950";
    default: return nullptr;
  }
}

// The product name of a USB adapter: the first "product" file at or above
// the tty's device in sysfs.
std::string UsbProduct(const fs::path& sysEntry) {
  std::error_code ec;
  // Resolving the link first makes parent_path climb the real device tree instead of the class
  // folder's path.
  fs::path dir = fs::canonical(sysEntry / "device", ec);
  if (ec) return {};
  // The climb looks in at most five folders, the device's own included, and stops before the root.
  // With the device at .../1-2/1-2:1.0/ttyUSB0, a product file in 1-2 is found on the third look.
  for (int up = 0; up < 5 && !dir.empty() && dir != dir.root_path(); ++up, dir = dir.parent_path()) {
    if (const auto product = FirstLine(dir / "product")) {
      const auto maker = FirstLine(dir / "manufacturer");
      return maker ? *maker + " " + *product : *product;
    }
  }
  return {};
}

// The kernel driver behind a tty, e.g. ftdi_sio or serial8250.
std::string Driver(const fs::path& sysEntry) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(sysEntry / "device" / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

// The USB device at or above the tty's device in sysfs: the first folder
// with an idVendor file.
void AddUsbIds(const fs::path& sysEntry, SerialDevice& d) {
  std::error_code ec;
  fs::path dir = fs::canonical(sysEntry / "device", ec);
  if (ec) return;
  // The nearest folder with idVendor ends the climb, so the IDs of a hub further up are not taken.
  // A missing idProduct or serial stays empty.
  for (int up = 0; up < 5 && !dir.empty() && dir != dir.root_path(); ++up, dir = dir.parent_path()) {
    if (const auto vendor = FirstLine(dir / "idVendor")) {
      d.usbVendor = *vendor;
      d.usbProduct = FirstLine(dir / "idProduct").value_or("");
      d.usbSerial = FirstLine(dir / "serial").value_or("");
      return;
    }
  }
}

// The stable names in dev/serial/<kind>, in name order, with their targets.
std::vector<SerialDevice> StableNames(const fs::path& dev, const char* kind, const char* description) {
  std::vector<SerialDevice> links;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dev / "serial" / kind, ec)) {
    SerialDevice d;
    d.path = entry.path().string();
    d.description = description;
    std::error_code linkError;
    const fs::path target = fs::canonical(entry.path(), linkError);
    // A link whose target is gone stays in the list, and since canonical paths are absolute,
    // "(missing)" can match no device later.
    d.linkTarget = linkError ? "(missing)" : target.string();
    d.accessible = Accessible(entry.path());
    links.push_back(std::move(d));
  }
  std::sort(links.begin(), links.end(), [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return links;
}

}  // namespace

std::vector<SerialDevice> ScanSerialPorts(const std::string& devRoot, const std::string& sysRoot,
                                          const std::string& procRoot) {
  const fs::path dev(devRoot);
  const fs::path ttyClass = fs::path(sysRoot) / "class" / "tty";
  std::vector<SerialDevice> found;

  for (const std::string& name : NamesWithPrefix(dev, "ttyS")) {
    const fs::path device = dev / name;
    const auto type = UartType(ttyClass / name, device);
    // Only a definite 0 drops the port; one whose type cannot be told stays, and its description
    // says so.
    if (type && *type == 0) continue;
    SerialDevice d;
    d.path = device.string();
    if (!type)
      d.description = "built-in serial port (its hardware could not be checked)";
    else if (const char* uart = UartName(*type))
      d.description = std::string("built-in serial port, ") + uart + " UART";
    else
      d.description = "built-in serial port, UART type " + std::to_string(*type);
    d.accessible = Accessible(device);
    found.push_back(std::move(d));
  }
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& name : NamesWithPrefix(dev, prefix)) {
      SerialDevice d;
      d.path = (dev / name).string();
      const std::string product = UsbProduct(ttyClass / name);
      d.description = std::string(prefix[3] == 'U' ? "USB serial adapter" : "USB modem-class serial device") +
                      (product.empty() ? "" : ": " + product);
      d.accessible = Accessible(dev / name);
      found.push_back(std::move(d));
    }
  }
  for (const char* prefix : {"ttyAMA", "rfcomm"}) {
    for (const std::string& name : NamesWithPrefix(dev, prefix)) {
      SerialDevice d;
      d.path = (dev / name).string();
      d.description = prefix[0] == 't' ? "built-in UART of the board" : "Bluetooth serial link (RFCOMM)";
      d.accessible = Accessible(dev / name);
      found.push_back(std::move(d));
    }
  }
  for (SerialDevice& d : found) {
    const fs::path sysEntry = ttyClass / fs::path(d.path).filename();
    d.driver = Driver(sysEntry);
    AddUsbIds(sysEntry, d);
  }
  {
    // holders[i] belongs to paths[i] and so to found[i], so found must not be sorted, grown or cut
    // between building paths and moving the holders in.
    std::vector<std::string> paths;
    for (const SerialDevice& d : found) paths.push_back(d.path);
    std::vector<std::vector<std::string>> holders = ProcessesHolding(paths, procRoot);
    for (std::size_t i = 0; i < found.size(); ++i) found[i].heldBy = std::move(holders[i]);
  }

  std::vector<SerialDevice> byId = StableNames(dev, "by-id", "stable name");
  std::vector<SerialDevice> byPath = StableNames(dev, "by-path", "stable name by port");
  for (SerialDevice& d : found) {
    std::error_code ec;
    // Both sides are resolved before comparing, so they match even when the device folder is
    // itself reached through a link. A device that has vanished since the listing keeps its entry,
    // without stable names.
    const std::string real = fs::canonical(d.path, ec).string();
    if (ec) continue;
    for (const SerialDevice& link : byId)
      if (link.linkTarget == real) d.byId.push_back(link.path);
    for (const SerialDevice& link : byPath)
      if (link.linkTarget == real) d.byPath.push_back(link.path);
  }
  // Appended only now, because found must hold devices alone while the loops above fill in holders
  // and stable names.
  found.insert(found.end(), byId.begin(), byId.end());
  found.insert(found.end(), byPath.begin(), byPath.end());
  return found;
}

}  // namespace cli
