// The serial device scan on a /dev and /sys tree of the test's own: which
// ttyS count as hardware, USB adapters with their product names, by-id
// names with their targets.
#include "cli/SerialPortScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ChildProgram.h"

namespace {

namespace fs = std::filesystem;

class SerialPortScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = dir.File("dev");
    sys = dir.File("sys");
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(sys + "/class/tty");
  }
  // A device node stand-in: a plain file this user may open.
  void Device(const std::string& name) { clitest::WriteFile(dev + "/" + name, ""); }
  void SysFile(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(sys + "/" + rel).parent_path());
    clitest::WriteFile(sys + "/" + rel, text + "\n");
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& d : cli::ScanSerialPorts(dev, sys)) paths.push_back(d.path.substr(dev.size()));
    return paths;
  }

  clitest::TempDir dir;
  std::string dev, sys;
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
  for (const Case& c : cases) {
    Device(c.name);
    if (c.type) SysFile(std::string("class/tty/") + c.name + "/type", c.type);
    if (c.driver) fs::create_directories(sys + "/class/tty/" + c.name + "/device/driver");
  }
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/ttyS0", "/ttyS10"}));
  const auto found = cli::ScanSerialPorts(dev, sys);
  ASSERT_EQ(found.size(), 2u);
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
  fs::create_symlink(usb + "/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  fs::create_symlink("../../ttyUSB9", dev + "/serial/by-id/usb-gone-if00");

  const auto found = cli::ScanSerialPorts(dev, sys);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].path, dev + "/ttyUSB0");
  EXPECT_EQ(found[0].description, "USB serial adapter: FTDI FT232R USB UART");
  EXPECT_EQ(found[1].description, "USB serial adapter");
  EXPECT_EQ(found[2].path, dev + "/ttyACM0");
  EXPECT_EQ(found[3].path, dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  EXPECT_EQ(found[3].linkTarget, fs::canonical(dev + "/ttyUSB0").string());
  EXPECT_EQ(found[4].linkTarget, "(missing)");
}

TEST_F(SerialPortScanTest, ADeviceThisUserMayNotOpenIsListedAsSuch) {
  if (geteuid() == 0) GTEST_SKIP() << "root may open anything";
  Device("ttyUSB0");
  chmod((dev + "/ttyUSB0").c_str(), 0);
  const auto found = cli::ScanSerialPorts(dev, sys);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].accessible);
}

TEST_F(SerialPortScanTest, NothingThereIsAnEmptyList) {
  EXPECT_TRUE(cli::ScanSerialPorts(dir.File("no-dev"), dir.File("no-sys")).empty());
}

}  // namespace
