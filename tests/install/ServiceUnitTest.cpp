// The unit of `orvik watch` as `cmake --install` writes it for a prefix,
// staged into a folder with DESTDIR: its ExecStart names the program
// installed under that prefix, and systemd-analyze, taking the staged tree
// for the root, finds the unit sound and its program executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/install/UnitVerifier.h"
#include "tests/support/ChildProgram.h"

namespace {

constexpr const char* kUnit = "orvik-watch.service";

// `cmake --install` of this build with the prefix, into stage.
clitest::RunResult Stage(const std::string& stage, const std::string& prefix) {
  return clitest::RunProgram({ORVIK_CMAKE, "--install", ORVIK_BINARY_DIR, "--prefix", prefix}, 120000,
                             {.environment = {"DESTDIR=" + stage}});
}

// The line of the unit that starts with the key ("" when none does).
std::string Setting(const std::string& unit, const std::string& key) {
  for (const std::string& line : clitest::Lines(unit)) {
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return "";
}

TEST(ServiceUnit, FollowsTheInstallPrefixAndVerifiesInTheStagedTree) {
  struct Case {
    const char* prefix;
    const char* installed;  // where the prefix puts its files, as systemd sees them
    const char* execStart;  // the unit's first word of ExecStart
    const char* protectHome;
    const char* bindReadOnly;  // "" for none
    bool inSystemdsFolders;    // the unit lies where systemd looks for units
    const char* roffInstalled;  // `installed` as the manual page writes it
  } const cases[] = {
      {"/usr", "/usr", "/usr/bin/orvik", "yes", "", true, "/usr"},
      {"/usr/local/", "/usr/local", "/usr/local/bin/orvik", "yes", "", true, "/usr/local"},
      // A home prefix: the homes are a tmpfs for the service, with the
      // prefix bound into it read-only, so its program is in sight.
      {"/home/station/.local", "/home/station/.local", "/home/station/.local/bin/orvik", "tmpfs",
       "/home/station/.local", false, "/home/station/.local"},
      {"/root/orvik", "/root/orvik", "/root/orvik/bin/orvik", "tmpfs", "/root/orvik", false, "/root/orvik"},
      // A space is quoted; a % is not taken for a specifier; a hyphen is
      // roff's \-.
      {"/opt/orvik-2 %", "/opt/orvik-2 %", "\"/opt/orvik-2 %%/bin/orvik\"", "yes", "", false, "/opt/orvik\\-2 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    clitest::TempDir dir;
    const std::string stage = dir.File("stage");
    const auto install = Stage(stage, c.prefix);
    ASSERT_TRUE(install.finished && install.status == 0) << install.out << install.err;

    const std::string unitPath = std::string(c.installed) + "/lib/systemd/system/" + kUnit;
    const std::string unit = clitest::ReadFile(stage + unitPath);
    ASSERT_FALSE(unit.empty()) << "no unit at " << unitPath;
    EXPECT_EQ(Setting(unit, "ExecStart").rfind(std::string("ExecStart=") + c.execStart + " watch ", 0), 0u)
        << Setting(unit, "ExecStart");
    EXPECT_EQ(Setting(unit, "ProtectHome"), std::string("ProtectHome=") + c.protectHome);
    EXPECT_EQ(Setting(unit, "BindReadOnlyPaths"), *c.bindReadOnly ? std::string("BindReadOnlyPaths=") + c.bindReadOnly : "");
    EXPECT_EQ(access((stage + c.installed + "/bin/orvik").c_str(), X_OK), 0);
    // The manual page names the files where this prefix put them.
    const std::string page = clitest::ReadFile(stage + c.installed + "/share/man/man1/orvik.1");
    EXPECT_NE(page.find(std::string(".I ") + c.roffInstalled + "/lib/orvik/liborvik.so\n"), std::string::npos)
        << page.substr(page.find(".SH FILES"), 400);
    EXPECT_NE(page.find(std::string(".I ") + c.roffInstalled + "/lib/systemd/system/orvik\\-watch.service\n"),
              std::string::npos);
    EXPECT_EQ(page.find("@PREFIX@"), std::string::npos);

    if (!c.inSystemdsFolders) {
      ASSERT_TRUE(installtest::LinkUnit(stage, unitPath));
    }
    const auto verdict = installtest::VerifyUnit(stage, kUnit, std::string(c.installed) + "/share/man");
    if (!verdict.available) GTEST_SKIP() << verdict.output;
    EXPECT_EQ(verdict.status, 0) << verdict.output;
    EXPECT_EQ(verdict.output, "");  // not even a warning
  }
}

// The check looks into the staged tree, not at this machine: a staged
// installation without its program fails it, whatever is installed here.
TEST(ServiceUnit, AStagedTreeWithoutItsProgramFailsTheCheck) {
  clitest::TempDir dir;
  const std::string stage = dir.File("stage");
  const auto install = Stage(stage, "/usr");
  ASSERT_TRUE(install.finished && install.status == 0) << install.out << install.err;
  ASSERT_EQ(unlink((stage + "/usr/bin/orvik").c_str()), 0);
  const auto verdict = installtest::VerifyUnit(stage, kUnit, "/usr/share/man");
  if (!verdict.available) GTEST_SKIP() << verdict.output;
  EXPECT_NE(verdict.status, 0);
  EXPECT_NE(verdict.output.find("/usr/bin/orvik is not executable"), std::string::npos) << verdict.output;
}

}  // namespace
