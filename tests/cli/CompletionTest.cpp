// The bash completion of `--device` on a /dev and /sys tree of the test's
// own: the serial devices a reader may be on, and not the virtual consoles
// nor the ttyS ports that have no UART.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace {

class DeviceCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    dev = dir.File("dev");
    for (const char* folder : {"dev", "dev/serial", "dev/serial/by-id", "dev/serial/by-path", "sys",
                                      "sys/class", "sys/class/tty", "sys/class/tty/ttyS0", "sys/class/tty/ttyS1"})
      ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0) << folder;
    for (int i = 0; i < 64; ++i) clitest::WriteFile(dev + "/tty" + std::to_string(i), "");
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "console", "ptmx"})
      clitest::WriteFile(dev + "/" + name, "");
    clitest::WriteFile(dir.File("sys/class/tty/ttyS0/type"), "4\n");  // a 16550A
    clitest::WriteFile(dir.File("sys/class/tty/ttyS1/type"), "0\n");  // no UART
    ASSERT_EQ(symlink("../../ttyUSB0", (dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0").c_str()), 0);
    ASSERT_EQ(symlink("../../ttyACM0", (dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0").c_str()), 0);
    // A stable name whose adapter is gone is no device.
    ASSERT_EQ(symlink("../../ttyUSB7", (dev + "/serial/by-id/usb-gone").c_str()), 0);
  }

  // The words offered for `orvik download --device CUR`.
  std::vector<std::string> Complete(const std::string& cur) {
    const std::string script = std::string("source '") + ORVIK_SOURCE_DIR +
                               "/cli/man/orvik.bash-completion'\n"
                               "COMP_WORDS=(orvik download --device \"$1\"); COMP_CWORD=3\n"
                               "_orvik; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const auto r = clitest::RunProgram(
        {"/bin/bash", "-c", script, "bash", cur}, 20000,
        {.environment = {"ORVIK_DEV_ROOT=" + dev, "ORVIK_SYS_ROOT=" + dir.File("sys")}});
    EXPECT_TRUE(r.finished && r.status == 0) << r.err;
    return clitest::Lines(r.out);
  }

  clitest::TempDir dir;
  std::string dev;
};

TEST_F(DeviceCompletion, OffersTheSerialDevicesThatExist) {
  const std::vector<std::string> all = Complete("");
  const std::vector<std::string> expected{dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
                                          dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", dev + "/ttyUSB0",
                                          dev + "/ttyACM0", dev + "/ttyS0"};
  EXPECT_EQ(all, expected);
  // What is typed narrows it.
  EXPECT_EQ(Complete(dev + "/ttyU"), std::vector<std::string>{dev + "/ttyUSB0"});
  EXPECT_EQ(Complete(dev + "/serial/by-p"),
            std::vector<std::string>{dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"});
  // A path of no serial device is completed as a file.
  clitest::WriteFile(dir.File("pty-link"), "");
  EXPECT_EQ(Complete(dir.File("pty-l")), std::vector<std::string>{dir.File("pty-link")});
}

}  // namespace
