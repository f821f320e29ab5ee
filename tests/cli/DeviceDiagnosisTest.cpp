// Why a device path is unavailable, as the program says it: each kind of
// wrong path gets its own reason, and the group line is offered only when
// the device's group is what this user lacks.
#include "cli/ports/DeviceDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"

namespace {

// A pseudo-terminal's device: a serial device as far as the check can tell.
using Terminal = PseudoTerminal;

TEST(DeviceUnavailableReason, SaysWhichKindOfWrongPathItIs) {
  clitest::TempDir dir;
  clitest::WriteFile(dir.File("rows.csv"), "");
  ASSERT_EQ(symlink(dir.File("gone").c_str(), dir.File("ttyCradle").c_str()), 0);
  Terminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  struct Case {
    std::string path;
    std::string reason;  // how the reason begins; empty: nothing wrong
  } const cases[] = {
      {dir.File("ttyUSB9"), "no such file: "},
      {dir.File("ttyCradle"), "no such device: "},  // a by-id style link whose adapter is gone
      {dir.File("rows.csv"), "not a terminal: "},
      {"/dev/null", "not a terminal: "},  // a character device, but no terminal
      {dir.Path(), "a directory: "},
      {terminal.Path(), ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> reason = cli::DeviceUnavailableReason(c.path);
    if (c.reason.empty()) {
      EXPECT_FALSE(reason) << c.path << ": " << *reason;
      continue;
    }
    ASSERT_TRUE(reason) << c.path;
    EXPECT_EQ(reason->substr(0, c.reason.size()), c.reason) << c.path << ": " << *reason;
    EXPECT_NE(reason->find(c.path), std::string::npos) << *reason;
  }
}

// Run as a user outside the device's group, in a child of its own.
std::string ReasonAsNobody(const std::string& path) {
  clitest::ChildProgram child(
      [&path] {
        const std::string reason = cli::DeviceUnavailableReason(path).value_or("");
        return write(STDOUT_FILENO, reason.data(), reason.size()) == static_cast<ssize_t>(reason.size()) ? 0 : 1;
      },
      {.user = clitest::kNobody});
  if (!child.Started()) return child.Err();
  if (!child.Finish(10000)) return "no reason in time";
  return child.Out();
}

TEST(DeviceUnavailableReason, PermissionDeniedNamesTheGroupOnlyWhenJoiningItWouldHelp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another group and drop to nobody";
  Terminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  const group* dialout = getgrnam("dialout");
  const gid_t gid = dialout != nullptr ? dialout->gr_gid : 20;
  ASSERT_EQ(chown(terminal.Path().c_str(), 0, gid), 0);

  // Read and write for the group: joining it is the remedy.
  ASSERT_EQ(chmod(terminal.Path().c_str(), 0660), 0);
  std::string reason = ReasonAsNobody(terminal.Path());
  EXPECT_EQ(reason.rfind("permission denied: " + terminal.Path(), 0), 0u) << reason;
  EXPECT_NE(reason.find("sudo usermod -aG "), std::string::npos) << reason;

  // Only the owner may use it: no group would help, so none is offered.
  ASSERT_EQ(chmod(terminal.Path().c_str(), 0600), 0);
  reason = ReasonAsNobody(terminal.Path());
  EXPECT_EQ(reason.rfind("permission denied: ", 0), 0u) << reason;
  EXPECT_EQ(reason.find("usermod"), std::string::npos) << reason;
  EXPECT_NE(reason.find("mode 0600"), std::string::npos) << reason;
}

}  // namespace
