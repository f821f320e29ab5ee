// The serial device scan on a /dev and /sys tree of the test's own: which
// ttyS count as hardware, USB adapters with their product names, by-id
// names with their targets, the processes that hold a device.
#include "cli/ports/SerialPortScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/ChildProgram.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary directory with its own dev, sys and proc trees. Device and
// SysFile fill them, and the scan is then pointed at them in place of the machine's own. Only the
// empty folders are made beforehand, so a test that adds nothing to sys has devices the scan can
// learn nothing more about.
class SerialPortScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = dir.File("dev");
    sys = dir.File("sys");
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(sys + "/class/tty");
    proc = dir.File("proc");
    fs::create_directories(proc);
  }
  // A device node stand-in: a plain file this user may open.
  void Device(const std::string& name) { clitest::WriteFile(dev + "/" + name, ""); }
  // Makes the parent folders as needed and ends the text in a newline, as sysfs does, so the scan
  // has to cope with it.
  void SysFile(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(sys + "/" + rel).parent_path());
    clitest::WriteFile(sys + "/" + rel, text + "\n");
  }
  // Cuts off the temporary directory's prefix, which differs from run to run, so that the expected
  // names can be written out.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& d : cli::ScanSerialPorts(dev, sys)) paths.push_back(d.path.substr(dev.size()));
    return paths;
  }

  clitest::TempDir dir;
  std::string dev, sys, proc;
};

TEST_F(SerialPortScanTest, BuiltInPortsCountOnlyWithAKnownUart) {
  struct Case {
    const char* name;
    const char* type;  // the sysfs type file; nullptr: none
    bool driver;       // a device/driver entry
    bool listed;
  } const cases[] = {
      {"ttyS0", "4", true, true},      // a 16550A
      {"ttyS1", "0", true, false},     // a port the driver could have, with no UART
      {"ttyS2", nullptr, false, false},  // no driver at all
      {"ttyS10", "1", true, true},
  };
  // All four nodes exist under dev, so what keeps ttyS1 and ttyS2 off the list has to come from
  // sys: a type of 0 in one case, no entry at all in the other.
  for (const Case& c : cases) {
    Device(c.name);
    if (c.type) SysFile(std::string("class/tty/") + c.name + "/type", c.type);
    if (c.driver) fs::create_directories(sys + "/class/tty/" + c.name + "/device/driver");
  }
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/ttyS0", "/ttyS10"}));
  const auto found = cli::ScanSerialPorts(dev, sys);
  ASSERT_EQ(found.size(), 2u);
  // The type number picks the UART's name: 4 gives 16550A and 1 gives 8250.
  EXPECT_EQ(found[0].description, "built-in serial port, 16550A UART");
  EXPECT_EQ(found[1].description, "built-in serial port, 8250 UART");
}

TEST_F(SerialPortScanTest, UsbAdaptersWithProductNamesAndByIdLinks) {
  Device("ttyUSB0");
  Device("ttyUSB1");
  Device("ttyACM0");
  Device("tty0");  // a console, not a serial device
  // ttyUSB0's device sits two levels below the USB device that names it.
  const std::string usb = sys + "/devices/usb1/1-1";
  fs::create_directories(usb + "/1-1:1.0/ttyUSB0");
  clitest::WriteFile(usb + "/product", "FT232R USB UART\n");
  clitest::WriteFile(usb + "/manufacturer", "FTDI\n");
  fs::create_directories(sys + "/class/tty/ttyUSB0");
  // The names are found by following this link and going up from its target: from 1-1:1.0/ttyUSB0
  // past 1-1:1.0 to 1-1, where product and manufacturer lie. Going up from the link's own path
  // would stay in class/tty and miss them.
  fs::create_symlink(usb + "/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  // Points at a device that does not exist; the link is listed all the same, with a marker for its
  // target.
  fs::create_symlink("../../ttyUSB9", dev + "/serial/by-id/usb-gone-if00");

  const auto found = cli::ScanSerialPorts(dev, sys);
  // Three devices and two links; tty0 is left out.
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].path, dev + "/ttyUSB0");
  EXPECT_EQ(found[0].description, "USB serial adapter: FTDI FT232R USB UART");
  // ttyUSB1 has no entry under sys, so only the general words remain.
  EXPECT_EQ(found[1].description, "USB serial adapter");
  EXPECT_EQ(found[2].path, dev + "/ttyACM0");
  EXPECT_EQ(found[3].path, dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  // Compared in canonical form, as the temporary directory may itself be reached through a link.
  EXPECT_EQ(found[3].linkTarget, fs::canonical(dev + "/ttyUSB0").string());
  EXPECT_EQ(found[4].linkTarget, "(missing)");
}

TEST_F(SerialPortScanTest, BoardUartsBluetoothLinksAndByPathNamesWithTheirDevices) {
  Device("ttyUSB0");
  Device("ttyAMA0");
  Device("rfcomm1");
  Device("rfcomm0");
  // ttyUSB0: an FTDI adapter's interface, two levels below its USB device.
  const std::string usb = sys + "/devices/usb1/1-1";
  fs::create_directories(usb + "/1-1:1.0/ttyUSB0");
  fs::create_directories(sys + "/bus/usb-serial/drivers/ftdi_sio");
  // The first pair spells out its type so that the list's element type can be deduced; the plain
  // braces after it are converted to that type.
  for (const auto& [file, text] : {std::pair{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "A1B2C3"}})
    clitest::WriteFile(usb + "/" + file, std::string(text) + "\n");
  fs::create_directories(sys + "/class/tty/ttyUSB0");
  fs::create_symlink(usb + "/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
  // The driver's name is the last part of this link's target, ftdi_sio.
  fs::create_symlink(sys + "/bus/usb-serial/drivers/ftdi_sio", usb + "/1-1:1.0/ttyUSB0/driver");
  fs::create_directories(dev + "/serial/by-path");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_A1B2C3-if00-port0");
  fs::create_symlink("../../ttyUSB7", dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");

  const auto found = cli::ScanSerialPorts(dev, sys, proc);
  std::vector<std::string> paths;
  for (const auto& d : found) paths.push_back(d.path.substr(dev.size()));
  // Grouped by kind, USB adapters first, then board UARTs, Bluetooth links, by-id and by-path
  // names. rfcomm0 precedes rfcomm1 although it was created after it.
  EXPECT_EQ(paths, (std::vector<std::string>{"/ttyUSB0", "/ttyAMA0", "/rfcomm0", "/rfcomm1",
                                             "/serial/by-id/usb-FTDI_A1B2C3-if00-port0",
                                             "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
                                             "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}));
  ASSERT_EQ(found.size(), 7u);
  const cli::SerialDevice& adapter = found[0];
  EXPECT_EQ(adapter.driver, "ftdi_sio");
  EXPECT_EQ(adapter.usbVendor, "0403");
  EXPECT_EQ(adapter.usbProduct, "6001");
  EXPECT_EQ(adapter.usbSerial, "A1B2C3");
  // An adapter collects the links that resolve to it; the by-path name leading to the absent
  // ttyUSB7 must not turn up here.
  EXPECT_EQ(adapter.byId, (std::vector<std::string>{dev + "/serial/by-id/usb-FTDI_A1B2C3-if00-port0"}));
  EXPECT_EQ(adapter.byPath,
            (std::vector<std::string>{dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"}));
  EXPECT_EQ(found[1].description, "built-in UART of the board");
  EXPECT_EQ(found[2].description, "Bluetooth serial link (RFCOMM)");
  // Indexes 1 to 3 are the board UART and the two Bluetooth links. They have no sys entry and no
  // links, so nothing of the adapter's details may spill over to them.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(found[i].byId.empty() && found[i].byPath.empty() && found[i].usbVendor.empty()) << found[i].path;
    EXPECT_TRUE(found[i].driver.empty()) << found[i].path;
  }
  EXPECT_EQ(found[5].linkTarget, fs::canonical(dev + "/ttyUSB0").string());
  EXPECT_EQ(found[6].linkTarget, "(missing)");
}

TEST_F(SerialPortScanTest, TheProcessesHoldingADeviceAreNamedAndUnreadableOnesSkipped) {
  Device("ttyUSB0");
  Device("ttyUSB1");
  Device("ttyACM0");
  // Builds one process folder as /proc has it: comm with the name, and fd with a link per open
  // file. Descriptors start at 3 because 0 to 2 are usually the standard streams. A null comm
  // leaves the name file out.
  const auto process = [&](const std::string& pid, const char* comm, std::vector<std::string> targets) {
    fs::create_directories(proc + "/" + pid + "/fd");
    if (comm) clitest::WriteFile(proc + "/" + pid + "/comm", std::string(comm) + "\n");
    for (std::size_t i = 0; i < targets.size(); ++i)
      fs::create_symlink(targets[i], proc + "/" + pid + "/fd/" + std::to_string(i + 3));
  };
  // One process may hold several devices, so 812 is expected under both ttyUSB0 and ttyACM0, while
  // its /dev/null is passed over.
  process("812", "ModemManager", {dev + "/ttyUSB0", "/dev/null", dev + "/ttyACM0"});
  process("4031", "screen", {dev + "/ttyUSB0"});
  process("77", nullptr, {dev + "/ttyACM0"});  // gone before its name could be read
  // ttyUSB1 is held by this entry alone, so its empty list below proves that a folder without a
  // numeric name is skipped.
  process("self", "orvik", {dev + "/ttyUSB1"});  // not a process folder
  fs::create_directories(proc + "/900");         // no fd folder this user may read

  auto found = cli::ScanSerialPorts(dev, sys, proc);
  ASSERT_EQ(found.size(), 3u);
  // The order in which a directory is read is unspecified, so both lists are sorted first. They
  // sort as text, which puts 4031 before 812.
  std::sort(found[0].heldBy.begin(), found[0].heldBy.end());
  std::sort(found[2].heldBy.begin(), found[2].heldBy.end());
  EXPECT_EQ(found[0].heldBy, (std::vector<std::string>{"4031 (screen)", "812 (ModemManager)"}));
  EXPECT_TRUE(found[1].heldBy.empty());
  // Without a readable name the process is still reported, by its bare ID.
  EXPECT_EQ(found[2].heldBy, (std::vector<std::string>{"77", "812 (ModemManager)"}));
}

TEST_F(SerialPortScanTest, ThisProcessIsFoundHoldingADeviceThroughTheRealProc) {
  Device("ttyUSB0");
  // The descriptor has to stay open until the scan is over, as the link under /proc vanishes with
  // it.
  const int fd = open((dev + "/ttyUSB0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto found = cli::ScanSerialPorts(dev, sys, "/proc");
  close(fd);
  ASSERT_EQ(found.size(), 1u);
  const std::string me = std::to_string(getpid());
  ASSERT_FALSE(found[0].heldBy.empty());
  // Matches the ID together with the space and bracket, so that process 12 is not taken for 123.
  // The name is left open, since it depends on how the test program is called.
  EXPECT_TRUE(std::any_of(found[0].heldBy.begin(), found[0].heldBy.end(),
                          [&](const std::string& h) { return h.rfind(me + " (", 0) == 0; }));
}

TEST_F(SerialPortScanTest, ADeviceThisUserMayNotOpenIsListedAsSuch) {
  // Mode 0 does not stop root, so the device would count as accessible and the check would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root may open anything";
  Device("ttyUSB0");
  chmod((dev + "/ttyUSB0").c_str(), 0);
  const auto found = cli::ScanSerialPorts(dev, sys);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].accessible);
}

TEST_F(SerialPortScanTest, NothingThereIsAnEmptyList) {
  // SetUp has already made dev and sys, hence two other names that were never created: missing
  // folders must give an empty list, not an error.
  EXPECT_TRUE(cli::ScanSerialPorts(dir.File("no-dev"), dir.File("no-sys")).empty());
}

}  // namespace
